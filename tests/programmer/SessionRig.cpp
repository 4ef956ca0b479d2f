/*
 * Sets up and takes down a simulator, a backend and scripted dialogs around each test, with an
 * optional session on top. Set-up publishes the simulator's paths through environment variables,
 * so it must come before anything that reads them. Take-down goes the other way: session, backend,
 * dialogs, simulator. The session's signals fill m_lines, which startAndWait() searches for the
 * end of a start.
 */
#include "SessionRig.h"

#include <QElapsedTimer>
#include <QTest>

void SimRig::setUpSim(const RigOptions &options)
{
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->ok());
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0001")));
    // Also names the stand-in in TPX_REGISTRY.
    QVERIFY(m_sim->writeRegistryWithoutUplift());
    if (options.childProgramsUseSim)
        qputenv("TPX_CT_SIM", m_sim->socketPath().toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_sim->tempPath(QStringLiteral("data")).toLocal8Bit());
    m_dialogs.clear();
    IDialogs::install(&m_dialogs);
}

void SimRig::tearDownSim()
{
    m_backend.reset();
    IDialogs::install(nullptr);
    // A failed check returns from verifyDialogs() alone, so the simulator below is still released.
    SimFixture::verifyDialogs(m_dialogs);
    m_sim.reset();
}

void SessionRig::setUp(const RigOptions &options)
{
    m_clearLinesAtStart = options.clearLinesAtStart;
    setUpSim(options);
    m_lines.clear();
}

void SessionRig::tearDown()
{
    m_session.reset();
    tearDownSim();
}

void SessionRig::makeSession()
{
    m_session.reset();
    m_backend.reset();
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_session = std::make_unique<TTuningSession>(qEnvironmentVariable("TPX_BIN_DIR"), m_backend.get());
    QObject::connect(m_session.get(), &TTuningSession::message, m_session.get(),
                     [this](const QString &text, TKvnItemType type) { m_lines.append({text, type}); });
    QObject::connect(m_session.get(), &TTuningSession::removeLastMessage, m_session.get(), [this] {
        if (!m_lines.isEmpty())
            m_lines.removeLast();
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_session->StartEnabled, 10000);
}

bool SessionRig::startAndWait()
{
    if (m_clearLinesAtStart)
        m_lines.clear();
    m_session->StartButtonClick();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        if (lines(aInfo).contains(QStringLiteral("Device Startup completed!")) && m_session->Run.FIsStreaming)
            return true;
        // An idle session counts as a failed start after 200 ms; earlier, a start not yet under
        // way would look the same.
        if (!m_session->Starting() && !m_session->Run.FPowerOn && !m_session->FAutoUpdate && t.elapsed() > 200)
            return false;
        // Keeps the event loop running, so the session can make progress while this loop waits.
        QTest::qWait(10);
    }
    return false;
}

QStringList SessionRig::lines(TKvnItemType type) const
{
    QStringList out;
    for (const auto &l : m_lines)
        if (l.second == type)
            out << l.first;
    return out;
}
