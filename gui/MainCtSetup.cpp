#include "MainUnit.h"

void TMainForm::buildCtSetup()
{
}
