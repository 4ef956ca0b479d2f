#include "MainUnit.h"

void TMainForm::buildWebUpdates()
{
}
