// A debug-tool session against the simulator: start to streaming and stop, pause and resume,
// unplugging, the firmware decision at Start, a firmware update that really runs Imprinter,
// failed settings reads and streams the CT ends itself.

#include "SessionRig.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// Drives a TTuningSession from start to stop and through its failures, with a simulator in place
// of the hardware. A test usually fits a controller or writes the registry through m_sim, creates
// the session, queues the dialog answers and then starts it. Results are read from three sides:
// the session's own flags, the info and error lines it logged, and the simulator's status and
// registers. Answers and expected messages have to be queued before the call that raises the
// dialog. Lines are cleared between two starts so that the second is judged by its own output.
Q_DECLARE_METATYPE(TKvnItemType)

class TstSession : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startStreamStop();
    void manualStartLeavesConfiguration();
    void pauseResume();
    void appliesWhileStreamingLoseNothing();
    void unplugWhileStreamingOrPaused_data();
    void unplugWhileStreamingOrPaused();
    void versionDecision_data();
    void versionDecision();
    void updateRunsImprinter();
    void keepSettingsReadsFirst();
    void imprinterCannotStart();
    void settingsReadCommandFails();
    void streamEndedByTheDevice();
    void checkBootloader_data();
    void softwareReset();
    void checkBootloader();
    void completionFailuresAreReported_data();
    void completionFailuresAreReported();
    void versionWhileStreamingKeepsSettings();
    void failedIdentificationKeepsTheNumbers();

private:
    // Asks the simulator, not the session. Run.FIsStreaming stays true during a pause, so it can't
    // tell whether reports are really flowing.
    bool ctStreaming() { return m_sim->control(QStringLiteral("status")).contains(QLatin1String("streaming=yes")); }
};

void TstSession::initTestCase()
{
    // Registered at run time so that signals carrying this type can be queued and recorded.
    qRegisterMetaType<TKvnItemType>();
    // Points the standard writable locations at test directories, away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

// QtTest calls init and cleanup around each data row, not just around each test function.
void TstSession::init()
{
    // Imprinter started by the session finds the same simulator.
    setUp({.childProgramsUseSim = true});
}

void TstSession::cleanup()
{
    tearDown();
}

void TstSession::startStreamStop()
{
    makeSession();
    QCOMPARE(m_session->CTLabel, QStringLiteral("Korvan LK250"));
    QSignalSpy refresh(m_session.get(), &TTuningSession::refreshDue);
    QVERIFY(startAndWait());
    QVERIFY(m_session->StartCaptionStop);
    QVERIFY(m_session->PauseEnabled);
    // Only the first two lines are fixed; more may follow. In the identification the last two
    // numbers are the firmware version, here 2.2.
    QCOMPARE(lines(aInfo).mid(0, 2), (QStringList{QStringLiteral("Starting Device | Please wait..."),
                                                  QStringLiteral("TPX710 - 40.15.2.2")}));
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Reading from device | Please wait...")));
    QVERIFY(lines(aError).isEmpty());
    // The settings image came from the controller; then the start wrote the configuration
    // with "Setup Complete" (bit 6 of ConfigSettings0), and nothing else.
    const int conf0 = m_session->Adr.adr_ConfigSettings0 - m_session->Adr.adr_SystemControl0;
    // This is a deep copy, so the byte patched below doesn't alter the session's own image.
    QByteArray image(reinterpret_cast<const char *>(m_session->Run.FAllNonVol.data()), 676);
    const QByteArray regs = m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_SystemControl0, 676);
    QCOMPARE(quint8(regs[conf0]), quint8(image[conf0] | 0x40));
    // The one byte that may differ is made equal first. The comparison of the whole image then
    // proves that the other 675 bytes were left alone.
    image[conf0] = regs[conf0];
    QCOMPARE(image, regs);
    QCOMPARE(m_session->Settings.Field(u"Control.SetupComplete"), 1);
    // The bit written by the start must not show up as an edit waiting to be applied.
    QVERIFY(!m_session->Settings.AnyChanged());
    // Frames are decoded and shown at the processing interval.
    m_sim->control(QStringLiteral("finger 0 300 400 900"));
    // Several refreshes are required, since a single one would not show that they keep coming.
    QTRY_VERIFY_WITH_TIMEOUT(refresh.count() > 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_session->Frame.NoOfTouches == 1 && m_session->Frame.TouchPresent(0), 10000);

    // The same button starts and stops; with the caption at Stop the click ends the run. The
    // checks follow without waiting, so the stop must be complete when the call returns.
    m_session->StartButtonClick(); // Stop
    QVERIFY(!m_session->StartCaptionStop);
    QVERIFY(!m_session->Run.FPowerOn && !m_session->Run.FIsStreaming);
    QVERIFY(m_sim->control(QStringLiteral("status")).contains(QLatin1String("power=off")));
    // And again: the CT layer was left ready for another start.
    m_lines.clear();
    QVERIFY(startAndWait());
}

void TstSession::manualStartLeavesConfiguration()
{
    makeSession();
    // Has to be set before the start, which is where the configuration would be written.
    m_session->ManualStart = true;
    QVERIFY(startAndWait());
    const int conf0 = m_session->Adr.adr_ConfigSettings0;
    const QByteArray before = m_sim->read(QStringLiteral("registers"), conf0, 2);
    // The image read at the start and the chip's two configuration bytes must still agree. After
    // an ordinary start they differ in bit 6 of the first byte, as startStreamStop shows.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(m_session->Run.FAllNonVol.data())
                            + (conf0 - m_session->Adr.adr_SystemControl0),
                        2),
             before);
    QCOMPARE(m_session->Settings.Field(u"Control.SetupComplete"), 0);
    QVERIFY(!m_session->Settings.AnyChanged());
}

void TstSession::pauseResume()
{
    makeSession();
    QVERIFY(startAndWait());
    // FStreamingRestart is also set after a start. Waiting for it to clear makes sure that the
    // flag seen after Resume comes from Resume.
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    m_session->PauseButtonClick();
    QVERIFY(m_session->Run.FIsPaused);
    // A paused run still counts as streaming: FIsStreaming and FIsPaused are both true, while the
    // device list reports that the stream itself is off.
    QVERIFY(m_session->Run.FIsStreaming);
    QVERIFY(!m_session->KorvanDevList1.IsStreaming());
    m_session->PauseButtonClick(); // Resume
    QVERIFY(!m_session->Run.FIsPaused);
    QVERIFY(m_session->Run.FStreamingRestart);
    // Read straight after the click, before any event is processed, so the count still has its
    // starting value.
    QCOMPARE(m_session->Run.FStreamingRestartCount, 5);
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    QVERIFY(m_session->KorvanDevList1.IsStreaming());
    // Pause does nothing while stopped.
    m_session->StartButtonClick();
    m_session->PauseButtonClick();
    QVERIFY(!m_session->Run.FIsPaused);
}

void TstSession::appliesWhileStreamingLoseNothing()
{
    // Each apply pauses the stream, writes and restarts it: the restart must not be taken
    // for lost frames, whatever the stream carries. At a real CT's pace: flat out, the reader
    // is meant to fall behind.
    QVERIFY(m_sim->control(QStringLiteral("fast off")).startsWith(QLatin1String("OK")));
    makeSession();
    QVERIFY(startAndWait());
    // All five kinds of data go into the stream with one apply, so the restarts below are tested
    // with mixed contents.
    for (const char16_t *f : {u"Stream.XYData", u"Stream.TouchStatus", u"Stream.CountValues", u"Stream.ReferenceValues",
                              u"Stream.DeltaValues"})
        m_session->Settings.SetField(f, 1);
    QCOMPARE(m_session->Settings.Apply(m_session->Groups).Outcome, TSettingsModel::TApplyResult::Done);
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    // Lets events from this first apply run out before the flag is cleared, so that only the eight
    // applies below can set it again.
    QTest::qWait(500);
    m_session->SomeDataMissed = false;
    int missed = 0;
    // The session's own handler is kept and called from the counting one, so its reaction to
    // missed data still takes place and SomeDataMissed remains meaningful.
    auto chained = m_session->TPX310Device1.OnStreamingDataMissed;
    m_session->TPX310Device1.OnStreamingDataMissed = [&](quint8 id) {
        ++missed;
        chained(id);
    };
    QSignalSpy frames(m_session.get(), &TTuningSession::frameDecoded);
    for (int i = 0; i < 8; ++i) {
        // The values run from 20 to 27. Each differs from the one before, so the repeated applies
        // have something to write.
        m_session->Settings.SetField(u"Thr.TouchSet", 20 + i);
        QCOMPARE(m_session->Settings.Apply(m_session->Groups).Outcome, TSettingsModel::TApplyResult::Done);
        const int before = frames.count();
        // More than 20 new frames must arrive before the next apply, which proves that the stream
        // came back each time.
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > before + 20, 10000);
    }
    // A host starved of CPU loses reports for real (the simulator counts them); then the jumps
    // say nothing about the restarts.
    const QString status = m_sim->control(QStringLiteral("status"));
    // Checked before the counts are judged: reports lost by a slow host would look the same as
    // jumps caused by a restart, so the test is skipped instead of failing.
    if (!status.contains(QLatin1String(" overflowed=0")))
        QSKIP(qPrintable(QStringLiteral("the machine was too busy to keep up with the stream: ") + status));
    QCOMPARE(missed, 0);
    QVERIFY(!m_session->SomeDataMissed);
}

void TstSession::unplugWhileStreamingOrPaused_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("streaming") << false;
    QTest::newRow("paused") << true;
}

void TstSession::unplugWhileStreamingOrPaused()
{
    QFETCH(bool, paused);
    makeSession();
    QVERIFY(startAndWait());
    // In this row no data is flowing when the device goes away, yet the same message and the same
    // stopped state are expected.
    if (paused)
        m_session->PauseButtonClick();
    QVERIFY(m_sim->control(QStringLiteral("unplug")).startsWith(QLatin1String("OK")));
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Streaming device disconnected!")), 10000);
    QCOMPARE(m_session->CTLabel, QStringLiteral("No device(s) connected"));
    QVERIFY(!m_session->StartEnabled);
    QVERIFY(!m_session->PauseEnabled);
    QVERIFY(!m_session->StartCaptionStop);
    QVERIFY(!m_session->Run.FIsStreaming && !m_session->Run.FIsPaused && !m_session->Run.FPowerOn);

    QVERIFY(m_sim->control(QStringLiteral("replug")).startsWith(QLatin1String("OK")));
    // The session is not created again. It has to notice the returned device by itself and enable
    // Start.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->StartEnabled, 10000);
    m_lines.clear();
    QVERIFY(startAndWait());
}

// Each row fits a controller and lists the dialogs its version must raise at Start. A declined
// minor update (2.1) starts without further words, while a declined outdated one (1.0) also brings
// the designed-for-newer warning.
void TstSession::versionDecision_data()
{
    QTest::addColumn<QString>("controller");
    // In order: ask:Ok|ask:Cancel (a question and its answer), warn:newer, warn:designed,
    // error:unsupported, error:required (a message box and which one).
    QTest::addColumn<QString>("dialogs");
    QTest::addColumn<bool>("streams");
    QTest::addColumn<QString>("errorLine"); // expected last error line, or empty

    QTest::newRow("TPX710 2.2 starts silently") << "version=2.2" << "" << true << "";
    QTest::newRow("TPX710 2.1 minor update declined") << "version=2.1" << "ask:Cancel" << true << "";
    QTest::newRow("TPX710 2.3 newer: warning, then start") << "version=2.3" << "warn:newer" << true << "";
    QTest::newRow("TPX710 3.0 newer") << "version=3.0" << "warn:newer" << true << "";
    QTest::newRow("TPX710 1.0 outdated, declined: warning, start") << "version=1.0" << "ask:Cancel|warn:designed" << true << "";
    // The version isn't simply compared by size here: 0.2 and 9.9 both start silently, while 5.1
    // in between draws the question.
    QTest::newRow("Marlowe 0.2 silent") << "model=TPX722 project=Marlowe version=0.2" << "" << true << "";
    QTest::newRow("Marlowe 9.9 silent") << "model=TPX722 project=Marlowe version=9.9" << "" << true << "";
    QTest::newRow("Marlowe 5.1 minor") << "model=TPX722 project=Marlowe version=5.1" << "ask:Cancel" << true << "";
    // The accepted version depends on the project as well: for Ostrum 0.1 is silent and 0.0 is
    // not.
    QTest::newRow("Ostrum 0.0 minor") << "model=TPX722 project=Ostrum version=0.0" << "ask:Cancel" << true << "";
    QTest::newRow("Ostrum 0.1 silent") << "model=TPX722 project=Ostrum version=0.1" << "" << true << "";
    QTest::newRow("TPX705 2.2") << "model=TPX705 version=2.2" << "" << true << "";
    // The one row that must not stream. The error line shows project 16 as the second number and
    // version 2.2 as the last two.
    QTest::newRow("58.16 unsupported") << "model=TPX722 project=16 version=2.2" << "error:unsupported" << false
                                       << "Device Version : 58.16.2.2";
    // Version 2.2 starts silently on an ordinary TPX710; with g100 on, the same number still
    // brings the update question.
    QTest::newRow("G100 firmware with a project, declined: warning, start") << "g100=on version=2.2"
                                                                           << "ask:Cancel|warn:designed" << true << "";
}

void TstSession::versionDecision()
{
    QFETCH(QString, controller);
    QFETCH(QString, dialogs);
    QFETCH(bool, streams);
    QFETCH(QString, errorLine);

    QVERIFY2(m_sim->control(QStringLiteral("controller default ") + controller).startsWith(QLatin1String("OK")),
             qPrintable(controller));
    makeSession();
    // Splitting an empty string gives a list with one empty entry, which would be taken for an
    // expected dialog, so the empty case is handled apart.
    const QStringList steps = dialogs.isEmpty() ? QStringList() : dialogs.split(QLatin1Char('|'));
    QStringList expectedKinds;
    // Turns the steps into expected kinds and queued answers. For "ask:Cancel|warn:designed" the
    // kinds become ask, warn, and a single Cancel is queued, because only questions take an
    // answer.
    for (const QString &step : steps) {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString what = step.section(QLatin1Char(':'), 1);
        expectedKinds << kind;
        if (kind == QLatin1String("ask"))
            m_dialogs.answers << (what == QLatin1String("Ok") ? IDialogs::Ok : IDialogs::Cancel);
    }
    // Message boxes in order; the newer-firmware text carries the web address.
    for (const QString &step : steps) {
        // Expected texts are registered in the order of the steps. The session must already exist
        // at this point, since the newer-firmware text uses its WebAddress.
        if (step == QLatin1String("warn:designed"))
            m_dialogs.expectMessage(QStringLiteral("warn"), VersionText::DesignedForNewer);
        else if (step == QLatin1String("error:unsupported"))
            m_dialogs.expectMessage(QStringLiteral("error"), VersionText::Unsupported);
        else if (step == QLatin1String("error:required"))
            m_dialogs.expectMessage(QStringLiteral("error"), VersionText::UpdateRequired);
        else if (step == QLatin1String("warn:newer"))
            m_dialogs.expectMessage(QStringLiteral("warn"),
                                    QStringLiteral("The connected TPX7XX has newer firmware than supported by this "
                                                   "application.  Some functions might not work propperly, please "
                                                   "check for updates at ")
                                        + m_session->WebAddress);
    }
    // The start has to fail where the row says so; a refused controller that streamed anyway would
    // be caught here.
    QCOMPARE(startAndWait(), streams);
    QStringList kinds;
    for (const ScriptedDialogs::Call &c : m_dialogs.calls)
        kinds << c.kind;
    // Comparing the whole list catches a missing dialog, an extra one and a wrong order alike.
    QCOMPARE(kinds, expectedKinds);
    for (const ScriptedDialogs::Call &c : m_dialogs.calls) {
        if (c.kind == QLatin1String("ask"))
            QVERIFY2(c.text.contains(QLatin1String("firmware")), qPrintable(c.text));
    }
    m_dialogs.calls.clear();
    // On an empty list the index is -1 and value() returns an empty string, so the comparison
    // fails cleanly instead of reading out of range.
    if (!errorLine.isEmpty())
        QCOMPARE(lines(aError).value(lines(aError).size() - 1), errorLine);
    if (!streams) {
        QVERIFY(!m_session->Run.FPowerOn);
        QVERIFY(!m_session->StartCaptionStop);
    }
}

void TstSession::updateRunsImprinter()
{
    QVERIFY(m_sim->control(QStringLiteral("controller default version=1.0 bootloader=2")).startsWith(QLatin1String("OK")));
    makeSession();
    // Answers are used in the order they are queued, so the first goes to the update question and
    // the second to the one about the settings.
    m_dialogs.answers << IDialogs::Ok << IDialogs::No; // update now; do not keep the settings
    m_session->StartButtonClick();
    // FAutoUpdate is true for as long as the update runs, and Start and the settings are disabled
    // for that time.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->FAutoUpdate, 10000);
    QVERIFY(lines(aInfo).contains(QStringLiteral("Updating TPX710 Firmware...")));
    QVERIFY(!m_session->StartEnabled);
    QVERIFY(!m_session->SettingsEnabled);
    m_session->StartButtonClick(); // ignored during the update
    QVERIFY(m_session->FAutoUpdate);
    // The long limit is needed because a separate program does the update.
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Firmware update completed!")), 120000);
    QVERIFY(!m_session->FAutoUpdate);
    QVERIFY(m_session->StartEnabled);
    QCOMPARE(m_dialogs.calls.size(), 2);
    // Emptied so that the check at the end sees only what the next Start asks.
    m_dialogs.calls.clear();

    // The next Start finds the new firmware and asks nothing.
    m_lines.clear();
    QVERIFY(startAndWait());
    // The controller was fitted with 1.0, so the 2.2 reported here can only come from the update.
    QVERIFY(lines(aInfo).contains(QStringLiteral("TPX710 - 40.15.2.2")));
    QVERIFY(m_dialogs.calls.isEmpty());
}

void TstSession::keepSettingsReadsFirst()
{
    // Keeping the settings reads them before the update; Imprinter is missing here, so the
    // update cannot start and the device stays as it was.
    QVERIFY(m_sim->control(QStringLiteral("controller default version=2.0")).startsWith(QLatin1String("OK")));
    // Written before the session is created, because FFlashPath is already expected to be empty
    // straight after that.
    QVERIFY(m_sim->writeUplift());
    makeSession();
    QVERIFY(m_session->FFlashPath.isEmpty());
    m_dialogs.answers << IDialogs::Ok << IDialogs::Yes;
    // startAndWait is not used, since this start ends with the failed launch and not with a
    // stream. The error line is what marks its end.
    m_session->StartButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Error launching Korvan Imprinter")), 15000);
    QVERIFY(!m_session->FAutoUpdate);
    // Index 1 is the second question; the first one asked about the update itself.
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")).value(1), VersionText::KeepSettings);
    // The settings were read in full before that.
    QCOMPARE(m_session->Run.FLongReadCount, 676);
    // The start is over: the next press of Start starts again instead of stopping.
    QVERIFY(!m_session->Starting());
    QVERIFY(!m_session->StartCaptionStop);
    QVERIFY(m_session->StartEnabled);
    m_dialogs.calls.clear();
}

void TstSession::imprinterCannotStart()
{
    QVERIFY(m_sim->control(QStringLiteral("controller default version=1.5")).startsWith(QLatin1String("OK")));
    QVERIFY(m_sim->writeUplift()); // a registry without Imprinter's key
    makeSession();
    m_dialogs.answers << IDialogs::Ok << IDialogs::No;
    // A launch that fails is treated like a declined update: version 1.5 brings the
    // designed-for-newer warning and the start goes on to stream. In keepSettingsReadsFirst, where
    // the settings are kept, the start ends instead.
    m_dialogs.expectMessage(QStringLiteral("warn"), VersionText::DesignedForNewer);
    QVERIFY(startAndWait());
    QVERIFY(lines(aError).contains(QStringLiteral("Error launching Korvan Imprinter")));
    QVERIFY(!lines(aInfo).contains(QStringLiteral("Firmware update completed!")));
    QVERIFY(!m_session->FAutoUpdate);
    // A timer left running would go on watching for an update that never began.
    QVERIFY(!m_session->AutoUpdateTimer.isActive());
    m_dialogs.calls.clear();
}

void TstSession::settingsReadCommandFails()
{
    makeSession();
    // The refusal lasts until "fault clear", so repeating the command would not get the start
    // through.
    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x1E code=0x000E always")).startsWith(QLatin1String("OK")));
    m_dialogs.expectMessage(QStringLiteral("warn"), QStringLiteral("Error reading from device"));
    QVERIFY(!startAndWait());
    // The read must not be left pending, nor the device powered, after the failure.
    QVERIFY(!m_session->Run.FLongRead);
    QVERIFY(!m_session->Run.FPowerOn);
    QVERIFY(!m_session->Starting());
    QVERIFY(m_sim->control(QStringLiteral("fault clear")).startsWith(QLatin1String("OK")));
    m_lines.clear();
    // The same session has to start normally once the fault is gone, which shows that the failed
    // attempt left nothing behind.
    QVERIFY(startAndWait());
}

void TstSession::streamEndedByTheDevice()
{
    makeSession();
    QVERIFY(startAndWait());
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    // Another controller fitted while streaming: the CT ends the stream with its error report.
    QVERIFY(m_sim->control(QStringLiteral("controller version=2.2")).startsWith(QLatin1String("OK")));
    // Nobody presses Stop here; the session must switch off the power in answer to the device's
    // report.
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FPowerOn, 10000);
    // Only the beginning is compared, so the rest of the line is free to vary with the report.
    QVERIFY(lines(aError).value(0).startsWith(QLatin1String("Streaming stopped by the device")));
    QVERIFY(!m_session->StartCaptionStop);
    m_lines.clear();
    // Kept in a variable so that the start is over before the failure text is put together from
    // its lines.
    const bool restarted = startAndWait();
    QVERIFY2(restarted, qPrintable(lines(aError).join(QLatin1Char('|')) + QLatin1Char('#') + lines(aInfo).join(QLatin1Char('|'))));
}

void TstSession::checkBootloader_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QString>("text");
    QTest::newRow("second generation") << 2 << "Bootloader present";
    QTest::newRow("none") << 0 << "No bootloader present";
}

void TstSession::checkBootloader()
{
    QFETCH(int, generation);
    QFETCH(QString, text);
    QVERIFY(m_sim->control(QStringLiteral("controller default bootloader=%1").arg(generation)).startsWith(QLatin1String("OK")));
    makeSession();
    // Before a start there is no power, and the check has to refuse without showing a message.
    QVERIFY(!m_session->CheckBootloader()); // without power
    QVERIFY(startAndWait());
    // The flag must be clear first; otherwise its value at the end would say nothing about the
    // check.
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    m_dialogs.expectMessage(QStringLiteral("inform"), text);
    QVERIFY(m_session->CheckBootloader());
    QCOMPARE(lines(aInfo).last(), text);
    // The stream runs on afterwards.
    QVERIFY(m_session->KorvanDevList1.IsStreaming());
    // The flag is set again, so the check interrupted the stream and restarted it instead of
    // leaving it paused.
    QVERIFY(m_session->Run.FStreamingRestart);
}

void TstSession::softwareReset()
{
    makeSession();
    QVERIFY(startAndWait());
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    QSignalSpy change(m_session.get(), &TTuningSession::changeText);
    QSignalSpy warned(&m_session->Evaluator, &TFrameEvaluator::unexpectedReset);
    // Set on purpose, so that finding it false later proves that the requested reset cleared it.
    m_session->Evaluator.AckReset = true; // the operator had acknowledged a reset before
    // The call only starts the reset; its completion is announced later through changeText.
    QCOMPARE(int(m_session->SoftwareReset()), int(TTuningSession::srStarted));
    QTRY_COMPARE_WITH_TIMEOUT(change.count(), 1, 10000);
    QCOMPARE(change.at(0).at(0).toString(), QStringLiteral("Software reset occurred"));
    QVERIFY(m_session->Run.FPowerOn);
    QVERIFY(!m_session->Evaluator.AckReset);
    // The reset bit went once; "Setup Complete" is back on the chip.
    QCOMPARE(m_session->Settings.FCurControlStates()[1] & 0x02, 0);
    const QByteArray conf = m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_ConfigSettings0, 1);
    // The mask limits the check to bit 6; the other bits of the byte don't matter here.
    QCOMPARE(quint8(conf[0]) & 0x40, 0x40);
    // Streaming goes on, and the requested reset raises no warning.
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    QVERIFY(m_session->KorvanDevList1.IsStreaming());
    // Gives a late warning time to arrive. Without the wait, a count of zero could just mean that
    // it was read too early.
    QTest::qWait(200);
    QCOMPARE(warned.count(), 0);
    QVERIFY(lines(aError).isEmpty());
}

void TstSession::completionFailuresAreReported_data()
{
    QTest::addColumn<QString>("fault"); // refused once, after the settings image arrived
    QTest::addColumn<QString>("errorLine");
    QTest::addColumn<bool>("stopped"); // else left paused
    // The two refusals end differently: without a stream the run stays powered and paused, while a
    // failed configuration write stops it and cuts the power.
    QTest::newRow("stream start refused") << "cmd=0x15 code=0x0C03" << TKorvanHidTool::ErrorCodeToText(0x0C03)
                                          << false;
    QTest::newRow("configuration write refused") << "cmd=0x0B code=0x0B03"
                                                 << "Error writing to Control settings!" << true;
}

void TstSession::completionFailuresAreReported()
{
    QFETCH(QString, fault);
    QFETCH(QString, errorLine);
    QFETCH(bool, stopped);
    makeSession();
    // The fault is armed only when the image has arrived, since an earlier command of the same
    // kind could otherwise use up the single refusal. A failing QVERIFY in here leaves just the
    // lambda; the test is marked as failed but runs on.
    connect(m_session.get(), &TTuningSession::settingsImageRead, m_session.get(), [this, fault] {
        QVERIFY(m_sim->control(QStringLiteral("fault error %1 once").arg(fault)).startsWith(QLatin1String("OK")));
    });
    m_session->StartButtonClick();
    // The completion line is expected in both rows, even though a step was refused. Waiting for
    // Starting() to turn false as well makes sure that the flags below are final.
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Device Startup completed!")) && !m_session->Starting(),
                             15000);
    QVERIFY2(lines(aError).contains(errorLine), qPrintable(lines(aError).join(QLatin1Char('|'))));
    QVERIFY(!m_session->Run.FLongRead);
    // Must come from the simulator: in the paused row the session's FIsStreaming is true although
    // nothing flows.
    QVERIFY(!ctStreaming());
    if (stopped) {
        QVERIFY(!m_session->Run.FPowerOn && !m_session->Run.FIsStreaming);
        return;
    }
    // The stream did not start and the run says so: Resume starts it.
    QVERIFY(m_session->Run.FPowerOn);
    QVERIFY(m_session->Run.FIsStreaming && m_session->Run.FIsPaused);
    // The refusal applied once and is used up, so the same command now succeeds and Resume brings
    // the stream up.
    m_session->PauseButtonClick();
    QVERIFY(!m_session->Run.FIsPaused);
    QVERIFY(ctStreaming());
}

void TstSession::versionWhileStreamingKeepsSettings()
{
    // A minor update declined at Start, accepted from "Korvan Version" while streaming, with
    // the settings kept. Imprinter is missing here, so the update stops at its launch.
    QVERIFY(m_sim->control(QStringLiteral("controller default version=2.1")).startsWith(QLatin1String("OK")));
    QVERIFY(m_sim->writeUplift());
    makeSession();
    // Only the answer for Start is queued here. The two for the later version check follow once
    // the stream has settled.
    m_dialogs.answers << IDialogs::Cancel;
    QVERIFY(startAndWait());
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->Run.FStreamingRestart, 10000);
    m_lines.clear();
    m_dialogs.answers << IDialogs::Ok << IDialogs::Yes;
    // The argument is true for the check asked for by the operator; the update offered at Start
    // comes up again although it was declined.
    QVERIFY(m_session->CheckVersion(true));
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Error launching Korvan Imprinter")), 15000);
    // The whole list is compared, so reading the settings out of a running stream must not log an
    // error of its own.
    QCOMPARE(lines(aError), QStringList{QStringLiteral("Error launching Korvan Imprinter")});
    // The settings were read in full for the merge, and the merge is not left pending.
    QCOMPARE(m_session->Run.FLongReadCount, 676);
    QVERIFY(!m_session->Run.FCombineHex);
    // Index 2 is the third question in all: one declined at Start, one accepted here, then the one
    // about the settings.
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")).value(2), VersionText::KeepSettings);
    m_dialogs.calls.clear();
}

void TstSession::failedIdentificationKeepsTheNumbers()
{
    makeSession();
    // This first start must succeed, because it is what gives the session the numbers expected
    // further down.
    QVERIFY(startAndWait());
    m_session->StartButtonClick(); // Stop
    // Set after the stop, so that only the identification of the second start is refused.
    QVERIFY(m_sim->control(QStringLiteral("fault error cmd=0x12 code=0x1203 always")).startsWith(QLatin1String("OK")));
    m_dialogs.expectMessage(QStringLiteral("warn"), QStringLiteral("Error reading from device!"));
    m_lines.clear();
    QVERIFY(!startAndWait());
    QCOMPARE(lines(aError).value(lines(aError).size() - 1), QStringLiteral("Device Version : 40.15.2.2"));
    QVERIFY(!m_session->Run.FPowerOn);
    QVERIFY(m_sim->control(QStringLiteral("fault clear")).startsWith(QLatin1String("OK")));
}

// Runs under a QCoreApplication, without a GUI; the dialogs are scripted, so no window is needed.
QTEST_GUILESS_MAIN(TstSession)
#include "tst_session.moc"
