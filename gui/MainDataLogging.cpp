#include "MainUnit.h"

void TMainForm::buildDataLogging()
{
}
