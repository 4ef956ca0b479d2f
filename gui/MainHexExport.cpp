#include "MainUnit.h"

void TMainForm::buildHexExport()
{
}
