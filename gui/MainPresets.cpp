#include "MainUnit.h"

void TMainForm::buildPresets()
{
}
