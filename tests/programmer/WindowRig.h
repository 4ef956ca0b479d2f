#pragma once
// Windows over the simulator (see SessionRig.h for the simulator's set-up).

#include "MainUnit.h"
#include "SessionRig.h"
#include "SettingsUnit.h"

class MainWindowRig : public SimRig
{
protected:
    void setUp(const RigOptions &options = {}) { setUpSim(options); }
    void tearDown();

    // Shows the window over a new backend, active, and waits until Start is enabled.
    void makeWindow();

    std::unique_ptr<TMainForm> m_window;
};

// The settings window on its own, over a session without a main window.
class SettingsFormRig : public SimRig
{
protected:
    void setUp(const RigOptions &options = {}) { setUpSim(options); }
    void tearDown();

    // Shows the window over a new session and backend, active, and waits until Start is enabled.
    void makeWindow();

    std::unique_ptr<TTuningSession> m_session;
    std::unique_ptr<TSettingsForm> m_form;
};
