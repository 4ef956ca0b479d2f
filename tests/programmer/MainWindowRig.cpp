#include "MainWindowRig.h"

#include <QPushButton>
#include <QTest>

void MainWindowRig::tearDown()
{
    m_window.reset();
    tearDownSim();
}

void MainWindowRig::makeWindow()
{
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_window = std::make_unique<TMainForm>(m_backend.get(), qEnvironmentVariable("TPX_BIN_DIR"));
    m_window->show();
    // The first activation restores the preferences (and with them the stream set-up) once.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->StartButton->isEnabled(), 10000);
}
