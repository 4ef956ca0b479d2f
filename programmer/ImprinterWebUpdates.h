#pragma once
// Gives Imprinter's window its web update checker and About box: the menu item and the
// first-activation hook start checks, closing is refused while an update downloads, and the
// window's two preferences follow the INI fields the window keeps.

class TMainForm;
class TWebUpdater;

TWebUpdater *InstallWebUpdates(TMainForm &form);
