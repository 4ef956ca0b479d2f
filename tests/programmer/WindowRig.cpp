/*
 * Puts a main window or a lone settings window over a backend on the simulator's socket.
 * makeWindow() takes the socket path from the simulator, so setUp() has to run first. tearDown()
 * destroys the window before the simulator it talks to.
 */
#include "WindowRig.h"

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

void SettingsFormRig::tearDown()
{
    m_form.reset();
    // The form was built on a reference to this session, so it is destroyed first.
    m_session.reset();
    tearDownSim();
}

void SettingsFormRig::makeWindow()
{
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_session = std::make_unique<TTuningSession>(qEnvironmentVariable("TPX_BIN_DIR"), m_backend.get());
    m_form = std::make_unique<TSettingsForm>(*m_session);
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTRY_VERIFY_WITH_TIMEOUT(m_session->StartEnabled, 10000);
}
