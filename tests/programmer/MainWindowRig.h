#pragma once
// The main window over the simulator (see SessionRig.h for the simulator's set-up).

#include "MainUnit.h"
#include "SessionRig.h"

class MainWindowRig : public SimRig
{
protected:
    void setUp(const RigOptions &options = {}) { setUpSim(options); }
    void tearDown();

    // Shows the window over a new backend, active, and waits until Start is enabled.
    void makeWindow();

    std::unique_ptr<TMainForm> m_window;
};
