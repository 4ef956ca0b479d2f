#pragma once
// Test set-up over the simulator shared by the session and window suites. A suite derives from
// one of these next to QObject and calls setUp()/tearDown() from its init()/cleanup(); the
// members keep the names the suites use.

#include "Dialogs.h"
#include "SimFixture.h"
#include "TuningSession.h"
#include "VirtualHidBackend.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

struct RigOptions
{
    // Programs the test starts (Imprinter) reach the same simulator.
    bool childProgramsUseSim = false;
    // startAndWait() forgets the lines of earlier starts.
    bool clearLinesAtStart = false;
};

// One LK250 CT ("CT0001") on the simulator, the registry stand-in of a default install, the
// data folder in the simulator's temporary folder and the scripted dialogs installed.
class SimRig
{
protected:
    void setUpSim(const RigOptions &options = {});
    // Drops the backend, uninstalls the dialogs and fails the test for every script violation.
    // Whatever uses the backend must be gone before.
    void tearDownSim();

    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<VirtualHidBackend> m_backend;
    ScriptedDialogs m_dialogs;
};

// A debug-tool session without a window; its message lines are collected.
class SessionRig : public SimRig
{
protected:
    void setUp(const RigOptions &options = {});
    void tearDown();

    // A new session over a new backend (an earlier one goes first); waits until Start is enabled.
    void makeSession();
    // Clicks Start; true once "Device Startup completed!" was shown and the stream runs, false
    // when the start ended otherwise or took too long.
    bool startAndWait();
    QStringList lines(TKvnItemType type) const;

    std::unique_ptr<TTuningSession> m_session;
    QList<QPair<QString, TKvnItemType>> m_lines;

private:
    bool m_clearLinesAtStart = false;
};
