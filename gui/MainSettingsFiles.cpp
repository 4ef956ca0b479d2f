#include "MainUnit.h"

void TMainForm::buildSettingsFiles()
{
}
