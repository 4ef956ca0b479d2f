// "Export Hex" of a running session against the simulator, with Imprinter started as its own
// process: tune, export, program, restart, same settings; the firmware update that keeps the
// controller's settings; the export's questions and refusals.

#include "FirmwareImage.h"
#include "HexExport.h"
#include "HexLoader.h"
#include "SessionRig.h"
#include "SimController.h"
#include "SimCT.h"
#include "SimHub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// Declares the type to Qt's meta type system so that qRegisterMetaType() in initTestCase() can
// take it. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(TKvnItemType)

namespace {
// Length of the settings block as registers. It has to match HexExport::SettingsLength, because
// blocks read from the registers are compared with blocks cut from a file and QByteArray equality
// includes the size.
constexpr int AreaRegisters = 507;

// Parses the hex file and cuts out its settings block. The flag picks both the parse mode and the
// program base, so it has to fit the export type: true for etFlash, false for a bootloader file. A
// file that does not parse gives an empty array, which fails the caller's comparison.
QByteArray fileArea(const QString &path, bool swim)
{
    auto image = std::make_unique<TFirmwareImage>();
    THexLoader loader(*image);
    loader.FFileName = path;
    if (!loader.ParseFile(swim ? hmSwim : hmBootloaderV2))
        return {};
    const int base = swim ? SwimProgramBase : BootProgramBase;
    // SettingsStart is a flash address, while ProgramImage is indexed from the first program byte,
    // hence the subtraction of the base. The constructor copies the bytes, so the result outlives
    // the image.
    return QByteArray(reinterpret_cast<const char *>(image->ProgramImage.data()) + HexExport::SettingsStart - base,
                      HexExport::SettingsLength);
}
} // namespace

// Each test queues its dialog answers first, then calls the exporter the way the button would. The
// click only starts a register read; the questions, the file and the launch of Imprinter follow
// from the event loop, so later results are awaited with QTRY macros. QObject has to stay the
// first base class for moc.
class TstHexExportSession : public QObject, public SessionRig
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void keepSettingsUpdate();
    void flashExportAndReplaceQuestion();
    void invalidAddressAndCancel_data();
    void invalidAddressAndCancel();
    void unreadableInputRestartsStream();
    void exportAllNonVolatile();
    void flashExportShowsTheFile();
    void imprinterCannotStart();

private:
    // Distinctive settings written into the running controller's registers.
    void tune();
    QByteArray registersArea();
    bool saveSimSettingsToFlash();
};

void TstHexExportSession::initTestCase()
{
    qRegisterMetaType<TKvnItemType>();
    // Keeps files in the standard locations apart from the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
}

void TstHexExportSession::init()
{
    // Imprinter started by the session reaches the same simulator.
    setUp({.childProgramsUseSim = true, .clearLinesAtStart = true});
}

void TstHexExportSession::cleanup()
{
    tearDown();
}

// Needs a started session, so callers wait for startAndWait() first. The three bytes written last,
// 05 FB 07, open the settings area and are looked for there by the export tests. A failed QVERIFY
// here leaves only this helper; the calling test is marked failed but goes on.
void TstHexExportSession::tune()
{
    m_session->Settings.SetField(u"Thr.ProxTrackpad", 0x5B);
    m_session->Settings.SetField(u"Thr.TouchSet", 0x2D);
    QVERIFY(m_session->Groups.WriteAllThr());
    // The first bytes of the area (ATI C adjustments) and the last ones before the version.
    QVERIFY(m_session->Groups.WriteMM(QStringLiteral("05A0"), true, QStringLiteral("05,FB,07")));
}

QByteArray TstHexExportSession::registersArea()
{
    // Asks the simulator instead of the session, so the comparison does not depend on the
    // session's own copy of the settings.
    return m_sim->read(QStringLiteral("registers"), m_session->Adr.adr_ATICAdjustStart, AreaRegisters);
}

// Makes the first simulated controller store its settings in flash. Returns false when there is no
// hub, no numbered entry or no controller, since ok is set only after the save.
bool TstHexExportSession::saveSimSettingsToFlash()
{
    auto *hub = qobject_cast<SimHub *>(m_sim->hubObject());
    if (!hub)
        return false;
    bool ok = false;
    // The hub is worked on in its own thread. The blocking call keeps the captured locals alive
    // and sets ok before it is returned; it would deadlock if the hub lived in the calling thread.
    QMetaObject::invokeMethod(
        hub,
        [&] {
            // The empty check has to come first, as first() may not be called on an empty list.
            const QList<int> numbers = hub->numbers();
            if (numbers.isEmpty() || !hub->ct(numbers.first())->controller())
                return;
            hub->ct(numbers.first())->controller()->saveSettingsToFlash();
            ok = true;
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void TstHexExportSession::roundTrip_data()
{
    // The address is text read as hex: "52" is expected in the flash as byte 0x52.
    QTest::addColumn<QString>("address");
    QTest::newRow("default address 74") << QStringLiteral("74");
    QTest::newRow("new address 52") << QStringLiteral("52");
}

// Follows one settings block through four places: the running registers, the exported file, the
// flash after Imprinter has programmed it, and the registers after a restart. The only difference
// allowed on the way is the version, which the export sets.
void TstHexExportSession::roundTrip()
{
    QFETCH(QString, address);
    makeSession();
    QVERIFY(startAndWait());
    tune();
    // Taken before the export, because this is the reference from which the expected file contents
    // are derived.
    const QByteArray tuned = registersArea();
    QCOMPARE(quint8(tuned[0]), quint8(0x05));

    THexExporter &e = m_session->HexExporter;
    e.AddressText = address;
    e.ExportType = HexExport::etBootloader;
    e.ExportMajor = 3;
    e.ExportMinor = 7;
    const QString typed = m_sim->tempPath(QStringLiteral("roundtrip.hex"));
    // Answers are queued before the click, since the dialogs ask for them while the export runs.
    m_dialogs.fileAnswers << typed;
    m_dialogs.answers << IDialogs::Yes; // program the device now
    QCOMPARE(e.ExportHexClick(), THexExporter::crReadStarted);
    // Once this flag is set the question about programming has been answered, so the checks below
    // need no wait of their own.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->FAutoUpdate, 10000);
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")), QStringList{HexExportText::ProgramDevice});
    QVERIFY(lines(aInfo).contains(HexExportText::Successful));
    QVERIFY(lines(aInfo).contains(HexExportText::UpdatingFirmware));
    // The button no longer offers Stop: the session has let go of the controller while Imprinter
    // works on it.
    QVERIFY(!m_session->StartCaptionStop);
    // The session takes over the new address now, before programming ends, so that the next start
    // looks for the part there.
    QCOMPARE(m_session->AddressText, address);
    // A separate process has to start and program the part, hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Firmware update completed!")), 120000);

    // The typed name got the export numbers; the file holds the tuned block and version 3.7.
    const QString exported = m_sim->tempPath(QStringLiteral("roundtrip_V3.7.hex"));
    QCOMPARE(e.OutputFile(), exported);
    QByteArray expected = tuned;
    // Offset inside the block, not a register address: the block begins at adr_ATICAdjustStart.
    // The major number is at this offset and the minor number in the byte after it.
    const int version = m_session->Adr.adr_CustomerSettingsVersion - m_session->Adr.adr_ATICAdjustStart;
    expected[version] = 3;
    expected[version + 1] = 7;
    QCOMPARE(fileArea(exported, false), expected);
    // Imprinter wrote that block into the part's settings area, and the address after it.
    QCOMPARE(m_sim->read(QStringLiteral("flash"), HexExport::SettingsStart, HexExport::SettingsLength), expected);
    // The address lies outside the compared block, so it needs its own check.
    QCOMPARE(quint8(m_sim->read(QStringLiteral("flash"), HexExport::AddressByte, 1).at(0)),
             quint8(address.toInt(nullptr, 16)));
    // The block held the export numbers only while the export ran.
    QCOMPARE(int(m_session->Run.FAllNonVol[m_session->Adr.adr_CustomerSettingsVersion - m_session->Adr.adr_SystemControl0]),
             int(quint8(tuned[version])));

    // Start again: the controller comes up with the exported settings at its address.
    m_dialogs.calls.clear();
    QVERIFY(startAndWait());
    QVERIFY(m_dialogs.calls.isEmpty());
    // Version bytes 3 and 7 were put into the export, not into the registers, so a match shows
    // that the controller loaded its settings from the programmed flash.
    QCOMPARE(registersArea(), expected);
    QCOMPARE(m_session->Settings.Field(u"Thr.ProxTrackpad"), 0x5B);
    QCOMPARE(m_session->Settings.Field(u"Thr.TouchSet"), 0x2D);
    QCOMPARE(m_session->CustomerVer1, 3);
    QCOMPARE(m_session->CustomerVer2, 7);
    QCOMPARE(m_session->TPX310Device1.I2CAddressValue(), quint8(address.toInt(nullptr, 16)));
}

// Starts twice against old firmware. The first start declines the update so that settings can be
// tuned and stored; the second accepts it and keeps them. The block must then be the same in the
// temporary file and in the updated controller, version bytes included.
void TstHexExportSession::keepSettingsUpdate()
{
    // A TPX710 with firmware 2.0 whose flash holds the engineer's settings.
    QVERIFY(m_sim->control(QStringLiteral("controller default version=2.0")).startsWith(QLatin1String("OK")));
    makeSession();
    m_dialogs.answers << IDialogs::Cancel; // not now
    QVERIFY(startAndWait());
    tune();
    // tune() writes registers; the settings also have to be in the flash before the session stops.
    QVERIFY(saveSimSettingsToFlash());
    const QByteArray kept = registersArea();
    m_session->StartButtonClick(); // Stop
    m_dialogs.calls.clear();

    // A temporary file left from an earlier update is overwritten without a question.
    const QString temp = HexExport::CombineFile(m_session->Firmware.TPX710BL);
    QCOMPARE(QFileInfo(temp).fileName(), QStringLiteral("TPX710_G200_Trackpad_40_15_2_2_BL.hex-Temp.hex"));
    // QFile::open() does not create missing folders.
    QVERIFY(QDir().mkpath(QFileInfo(temp).absolutePath()));
    QFile old(temp);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A lone Intel HEX end record holds no data, so the settings found in this file later can only
    // come from the update.
    old.write(":00000001FF\r\n");
    old.close();

    // Answers are used in order: the first accepts the update, the second keeps the settings.
    m_dialogs.answers << IDialogs::Ok << IDialogs::Yes; // update now, keep the settings
    m_lines.clear();
    m_session->StartButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(m_session->FAutoUpdate, 15000);
    // value(1) gives an empty string when fewer than two questions came, so the comparison fails
    // without an index error.
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")).value(1), VersionText::KeepSettings);
    QCOMPARE(m_dialogs.calls.size(), 2); // no question about the temporary file
    QVERIFY(lines(aInfo).contains(QStringLiteral("Updating TPX710 Firmware...")));
    QCOMPARE(fileArea(temp, false), kept);
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(QStringLiteral("Firmware update completed!")), 120000);

    // The new firmware runs with the settings the part had.
    m_dialogs.calls.clear();
    QVERIFY(startAndWait());
    QVERIFY(m_dialogs.calls.isEmpty());
    QVERIFY(lines(aInfo).contains(QStringLiteral("TPX710 - 40.15.2.2")));
    QCOMPARE(registersArea(), kept);
    QCOMPARE(m_session->Settings.Field(u"Thr.ProxTrackpad"), 0x5B);
}

// Exports to a new name, then again to the same name. The second run checks that declining the
// replacement leaves the file's bytes alone and does not stop the stream.
void TstHexExportSession::flashExportAndReplaceQuestion()
{
    makeSession();
    QVERIFY(startAndWait());
    tune();
    THexExporter &e = m_session->HexExporter;
    e.ExportType = HexExport::etFlash;
    e.ExportMajor = 1;
    e.ExportMinor = 4;
    const QString proposed = QStringLiteral("TPX710_G200_40_15_2_2_Settings_V1.4_FL");
    // The proposed name typed with ".HEX": no second number.
    const QString out = m_sim->tempPath(proposed + QStringLiteral(".HEX"));
    m_dialogs.fileAnswers << out;
    m_dialogs.answers << IDialogs::No; // do not open the file location
    QCOMPARE(e.ExportHexClick(), THexExporter::crReadStarted);
    // The proposal already contains V1.4, which is why the chosen file name must come back
    // unchanged.
    QCOMPARE(e.ProposedName(), proposed);
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(HexExportText::Successful), 10000);
    QCOMPARE(m_dialogs.texts(QStringLiteral("ask")), QStringList{HexExportText::OpenLocation});
    QCOMPARE(e.OutputFile(), out);
    QCOMPARE(fileArea(out, true).left(3), QByteArray("\x05\xFB\x07", 3));
    // The long read for the export interrupts the normal stream; both flags together tell that it
    // is over and the stream is back.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->Run.FIsStreaming && !m_session->Run.FLongRead, 5000);
    QVERIFY(m_session->Run.FPowerOn);

    // Again to the same file: the replace question; No writes nothing and streams on.
    QFile f(out);
    // Replaces the export with a short known text, so that any overwriting would show when the
    // file is read back.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(":00000001FF\r\n");
    f.close();
    m_dialogs.calls.clear();
    // The first export left its success line here; the last check of this test would otherwise
    // find it.
    m_lines.clear();
    m_dialogs.fileAnswers << out;
    m_dialogs.answers << IDialogs::No;
    QSignalSpy frames(m_session.get(), &TTuningSession::frameDecoded);
    // An existing file does not stop the read from starting; the question is waited for
    // afterwards.
    QCOMPARE(e.ExportHexClick(), THexExporter::crReadStarted);
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.texts(QStringLiteral("ask")),
                              QStringList{HexExportText::ReplaceFile(out)}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 3, 10000);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray(":00000001FF\r\n"));
    QVERIFY(!lines(aInfo).contains(HexExportText::Successful));
}

void TstHexExportSession::invalidAddressAndCancel_data()
{
    // The first three rows are refused as addresses, the last two get as far as a file dialog. 07
    // and 78 are the nearest values outside 0x08 to 0x77, the ordinary range of 7-bit I2C
    // addresses.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("custom");
    QTest::newRow("empty address") << QString() << false;
    QTest::newRow("address 07") << QStringLiteral("07") << false;
    QTest::newRow("address 78") << QStringLiteral("78") << false;
    QTest::newRow("save dialog cancelled") << QStringLiteral("74") << false;
    QTest::newRow("custom input cancelled") << QStringLiteral("74") << true;
}

void TstHexExportSession::invalidAddressAndCancel()
{
    QFETCH(QString, address);
    QFETCH(bool, custom);
    makeSession();
    QVERIFY(startAndWait());
    THexExporter &e = m_session->HexExporter;
    e.AddressText = address;
    e.CustomInput = custom;
    // The exporter's own rule picks the expected branch, so the rows need no column for the
    // outcome.
    const bool valid = HexExport::ValidAddress(address);
    // For a valid address the queued empty file name acts as a cancelled dialog.
    if (!valid)
        m_dialogs.expectMessage(QStringLiteral("error"), HexExportText::InvalidAddress);
    else
        m_dialogs.fileAnswers << QString();
    QCOMPARE(e.ExportHexClick(), valid ? THexExporter::crCancelled : THexExporter::crInvalidAddress);
    // A refused entry such as "78" is set back to "74", while a cancelled dialog leaves the typed
    // address alone.
    QCOMPARE(e.AddressText, valid ? address : QStringLiteral("74"));
    // Custom input asks for the file to read before the one to write, so the cancelled dialog is a
    // different one in each case.
    if (valid)
        QCOMPARE(m_dialogs.calls.value(0).kind, custom ? QStringLiteral("openFile") : QStringLiteral("saveFile"));
    // The export's own replace question is the only one: its save dialog must not warn too.
    if (valid && !custom)
        QCOMPARE(m_dialogs.calls.value(0).text, QStringLiteral("no overwrite warning"));
    // Nothing was read: the stream goes on.
    QVERIFY(!m_session->Run.FLongRead);
    QVERIFY(!m_session->Run.FExportNonVolHex);
    QVERIFY(m_session->Run.FIsStreaming);
}

void TstHexExportSession::unreadableInputRestartsStream()
{
    makeSession();
    QVERIFY(startAndWait());
    tune(); // the input lacks the record of these bytes
    THexExporter &e = m_session->HexExporter;
    e.CustomInput = true;
    // Two file answers, in the order of the dialogs: the input first, then the output.
    m_dialogs.fileAnswers << qEnvironmentVariable("TPX_TEST_DATA") + QStringLiteral("/hexexport/gap_BL.hex")
                          << m_sim->tempPath(QStringLiteral("custom.hex"));
    QCOMPARE(e.ExportHexClick(), THexExporter::crReadStarted);
    QCOMPARE(e.ProposedName(), QStringLiteral("TPX710_G200_Custom_Settings_V0.0"));
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(HexExportText::ErrorOccurred), 10000);
    // The export number is added to the typed name, so the file to look for is custom_V0.0.hex.
    QVERIFY(!QFile::exists(m_sim->tempPath(QStringLiteral("custom_V0.0.hex"))));
    QVERIFY(!lines(aInfo).contains(HexExportText::Successful));
    // Created after the error was seen, so each counted frame was decoded after the failure.
    QSignalSpy frames(m_session.get(), &TTuningSession::frameDecoded);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 3, 10000);
}

void TstHexExportSession::exportAllNonVolatile()
{
    makeSession();
    QVERIFY(startAndWait());
    tune();
    THexExporter &e = m_session->HexExporter;
    const QString out = m_sim->tempPath(QStringLiteral("registers.txt"));
    m_dialogs.fileAnswers << out;
    QVERIFY(e.ExportAllNonVolClick());
    QTRY_VERIFY_WITH_TIMEOUT(lines(aInfo).contains(HexExportText::NonVolExported), 10000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Splitting at the line feed leaves the carriage return at the end of each line, which is why
    // the expected texts end in "\r".
    const QList<QByteArray> text = f.readAll().split('\n');
    // One header line, 676 register lines and the empty piece after the last line feed.
    QCOMPARE(text.size(), 1 + 676 + 1);
    QCOMPARE(text[0], QByteArray("Address\tData\r"));
    // Thr.ProxTrackpad, two registers after the snap threshold.
    const int prox = m_session->Adr.adr_SnapThreshold + 2;
    QCOMPARE(text[1 + prox - m_session->Adr.adr_SystemControl0], QString::asprintf("0x%04X\t0x5B\r", prox).toLatin1());
    // The stream goes on.
    QSignalSpy frames(m_session.get(), &TTuningSession::frameDecoded);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 3, 10000);
}

void TstHexExportSession::flashExportShowsTheFile()
{
    makeSession();
    QVERIFY(startAndWait());
    THexExporter &e = m_session->HexExporter;
    QStringList shown;
    bool streamingWhenShown = false;
    // Records the stream state at the moment of the call; checked later, it could no longer tell
    // whether streaming had resumed before the location was shown. The lambda refers to locals and
    // must not be called after this test returns.
    e.ShowFileLocation = [&](const QString &path) {
        shown << path;
        streamingWhenShown = m_session->Run.FIsStreaming && !m_session->Run.FIsPaused;
    };
    e.ExportType = HexExport::etFlash;
    // Without the number the file is written under exactly the typed name.
    e.AppendNumber = false;
    const QString out = m_sim->tempPath(QStringLiteral("TPX710_G200_40_15_2_2_Settings_FL.hex"));
    m_dialogs.fileAnswers << out;
    m_dialogs.answers << IDialogs::Yes; // open the file location
    QCOMPARE(e.ExportHexClick(), THexExporter::crReadStarted);
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{out}, 10000);
    QVERIFY(streamingWhenShown);
    QSignalSpy frames(m_session.get(), &TTuningSession::frameDecoded);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 3, 10000);
}

void TstHexExportSession::imprinterCannotStart()
{
    QVERIFY(m_sim->writeUplift()); // a registry without Imprinter's key
    makeSession();
    // The path is already empty before the start, so the registry has to be written before the
    // session is made.
    QVERIFY(m_session->FFlashPath.isEmpty());
    QVERIFY(startAndWait());
    THexExporter &e = m_session->HexExporter;
    // Differs from the controller's address, so the check for "74" below shows that the change was
    // taken back.
    e.AddressText = QStringLiteral("52");
    m_dialogs.fileAnswers << m_sim->tempPath(QStringLiteral("later.hex"));
    m_dialogs.answers << IDialogs::Yes; // program now
    QCOMPARE(e.ExportHexClick(), THexExporter::crReadStarted);
    QTRY_VERIFY_WITH_TIMEOUT(lines(aError).contains(QStringLiteral("Error launching Korvan Imprinter")), 10000);
    // The file stays; nothing waits for an update, and the controller keeps its address.
    QVERIFY(QFile::exists(m_sim->tempPath(QStringLiteral("later_V0.0.hex"))));
    // A failed launch must leave no half-begun update: no announcement, no running timer, and a
    // start button that can be used again.
    QVERIFY(!lines(aInfo).contains(HexExportText::UpdatingFirmware));
    QVERIFY(m_session->FAutoUpdateCancel);
    QVERIFY(!m_session->FAutoUpdate);
    QVERIFY(!m_session->AutoUpdateTimer.isActive());
    QCOMPARE(m_session->AddressText, QStringLiteral("74"));
    QVERIFY(m_session->StartEnabled);
    QVERIFY(!m_session->StartCaptionStop);
}

// The rig answers the dialogs and no widget is created, so a core application is enough.
QTEST_GUILESS_MAIN(TstHexExportSession)
#include "tst_hexexportsession.moc"
