// Programming runs of Imprinter's window against the simulated CT while the user and the
// system act on it: the Abort button of a SWIM run, CTs plugged and removed during runs, and
// the window's own stream events once a run is over.

#include "Dialogs.h"
#include "KvnListBox.h"
#include "MainUnit.h"
#include "SimFixture.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {
QString Caption(const QPushButton *b) { return b->text().remove(QLatin1Char('&')); }

// A CT model that needs no firmware-minimum table: the window is ready without an updater.
const QString Model = QStringLiteral("0406");
} // namespace

class TestProgrammingRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void swimAbortButton();
    void hotPlugDuringRun_data();
    void hotPlugDuringRun();
    void windowStreamsAfterTwoPhaseRun();

private:
    std::unique_ptr<TMainForm> MakeReadyForm(IHidBackend *backend = nullptr);
    // Selects the mode, connects or enters the bootloader and picks the file, as a user does.
    void PrepareRun(TMainForm &form, bool swim, const QString &file);

    std::unique_ptr<SimFixture> m_sim;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<ScopedDialogs> m_scoped;
};

void TestProgrammingRun::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->ok());
    qputenv("TPX_CT_SIM", m_sim->socketPath().toLocal8Bit());
    qputenv("TPX_REGISTRY", m_sim->tempPath(QStringLiteral("no-registry.ini")).toLocal8Bit());
    m_scoped = std::make_unique<ScopedDialogs>(&m_dialogs);
}

void TestProgrammingRun::init()
{
    m_dialogs.calls.clear();
    m_dialogs.answers.clear();
    m_dialogs.fileAnswers.clear();
}

void TestProgrammingRun::cleanup()
{
    m_sim->control(QStringLiteral("fault clear"));
    // Every file the script offered was asked for, and nothing else was asked.
    QVERIFY(m_dialogs.fileAnswers.isEmpty());
    for (const ScriptedDialogs::Call &call : std::as_const(m_dialogs.calls))
        QVERIFY2(call.kind == QLatin1String("openFile"), qPrintable(call.kind + QLatin1Char(' ') + call.text));
}

std::unique_ptr<TMainForm> TestProgrammingRun::MakeReadyForm(IHidBackend *backend)
{
    auto form = std::make_unique<TMainForm>(QStringList(), nullptr, backend);
    form->Engine.SwimPowerWaitMs = 1;
    form->Engine.RetryDelayMs = 1;
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    const bool ready = QTest::qWaitFor(
        [&] { return form->KorvanDevList1.Count() == 1 && form->StatusLabel->text() == QLatin1String("Ready..."); },
        5000);
    return ready ? std::move(form) : nullptr;
}

void TestProgrammingRun::PrepareRun(TMainForm &form, bool swim, const QString &file)
{
    if (swim) {
        QTest::mouseClick(form.ImprinterRadio, Qt::LeftButton);
        QCOMPARE(Caption(form.ConnectButton), QStringLiteral("Connect To Device"));
    }
    QTest::mouseClick(form.ConnectButton, Qt::LeftButton);
    QTRY_VERIFY(form.ProgramButton->isEnabled());
    m_dialogs.fileAnswers << file;
    QTest::mouseClick(form.LoadButton, Qt::LeftButton);
    QCOMPARE(form.FileEdit->text(), QFileInfo(file).fileName());
    form.MessageBox->KvnClear();
}

// ------------------------------------------------------------------ abort

void TestProgrammingRun::swimAbortButton()
{
    QVERIFY(m_sim->reset(Model, QStringLiteral("swim=TPX7XX")));
    const QByteArray before = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);
    const QByteArray image = SimFixture::buildFlash(2, 6, 2);
    QVERIFY(image.mid(0xB0) != before.mid(0xB0));
    const QString file = m_sim->writeSwimFile(QStringLiteral("abort-button.hex"), image, 0x4000);

    // The loading thread is held before block 11 until the button has been pressed.
    TamperingBackend backend(IHidBackend::instance());
    QSemaphore atGate, release;
    std::atomic<bool> held{false};
    backend.OnWrite = [&](QByteArray &r) {
        if (quint8(r[2]) == 0x41 && quint8(r[4]) == 0x80 && quint8(r[5]) == 0xB0 && !held.exchange(true)) {
            atGate.release();
            release.acquire();
        }
    };
    auto form = MakeReadyForm(&backend);
    QVERIFY(form);
    // Declared after the window: a failing check must not leave the thread held while the
    // window waits for it.
    const auto letGo = qScopeGuard([&] { release.release(); });
    PrepareRun(*form, true, file);

    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    auto *button = form->findChild<QPushButton *>(QStringLiteral("ProgramButton"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(atGate.available() == 1, 10000);
    QCOMPARE(Caption(button), QStringLiteral("Abort"));
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    release.release();

    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("ABORTED!"));
    QCOMPARE(form->MessageLines().last(), QStringLiteral("E Programming aborted!"));
    QCOMPARE(Caption(button), QStringLiteral("Program"));
    QVERIFY(button->isEnabled());
    // Blocks 0..10 reached the part, nothing after them.
    const QByteArray after = m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000);
    QCOMPARE(after.left(0xB0), image.left(0xB0));
    QCOMPARE(after.mid(0xB0), before.mid(0xB0));
    QVERIFY(m_sim->control(QStringLiteral("status")).contains(QLatin1String("power=off")));
}

// ------------------------------------------------------------------ hot-plug

void TestProgrammingRun::hotPlugDuringRun_data()
{
    QTest::addColumn<bool>("swim");
    QTest::addColumn<QString>("controller");
    QTest::newRow("bootloader, second generation") << false << QStringLiteral("bootloader=2");
    QTest::newRow("SWIM, two phases") << true << QStringLiteral("swim=TPX7XX");
}

void TestProgrammingRun::hotPlugDuringRun()
{
    QFETCH(bool, swim);
    QFETCH(QString, controller);
    QVERIFY(m_sim->reset(Model, controller, QStringLiteral("RUN0001")));
    // Reports at the CT's own pace: the run lasts long enough for many changes.
    QVERIFY(m_sim->control(QStringLiteral("fast off")).startsWith(QLatin1String("OK")));
    const auto fastAgain = qScopeGuard([this] { m_sim->control(QStringLiteral("fast on")); });
    const QByteArray image = SimFixture::buildFlash(2, 7, 1);
    const QString file = swim ? m_sim->writeSwimFile(QStringLiteral("hotplug-swim.hex"), image, 0x4000)
                              : m_sim->writeBootloaderFile(QStringLiteral("hotplug-boot.hex"), image);
    auto form = MakeReadyForm();
    QVERIFY(form);
    PrepareRun(*form, swim, file);

    int changes = 0;
    const TCTChangeEvent windowHandler = form->KorvanDevList1.OnDeviceChange;
    form->KorvanDevList1.OnDeviceChange = [&](QObject *sender, bool arrived) {
        ++changes;
        windowHandler(sender, arrived);
    };
    // Another CT comes and goes every few milliseconds while the run goes on.
    int step = 0;
    QTimer plugger;
    connect(&plugger, &QTimer::timeout, this, [&] {
        const QString serial = QStringLiteral("HOT%1").arg(step / 2);
        m_sim->control(step % 2 == 0 ? QStringLiteral("plug LK250 serial=") + serial
                                     : QStringLiteral("remove ct=") + serial);
        ++step;
    });
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    // The status as the run left it; a change after the run judges the CTs again.
    QString statusAtEnd;
    connect(&form->Engine, &TProgrammingEngine::RunEnded, this, [&] { statusAtEnd = form->StatusLabel->text(); });
    QTest::mouseClick(form->ProgramButton, Qt::LeftButton);
    plugger.start(10);
    QVERIFY(ended.wait(120000));
    const int changesDuringRun = changes;
    plugger.stop();
    if (step % 2 == 1)
        m_sim->control(QStringLiteral("remove ct=HOT%1").arg(step / 2));
    QTRY_COMPARE(form->KorvanDevList1.Count(), 1);

    QCOMPARE(statusAtEnd, QStringLiteral("Completed"));
    QCOMPARE(ended.first().first().toBool(), true);
    QVERIFY2(changesDuringRun >= 6, qPrintable(QString::number(changesDuringRun)));
    if (swim)
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8000, 0x4000), image);
    else
        QCOMPARE(m_sim->read(QStringLiteral("flash"), 0x8400, 0x3C00), image.mid(0x400, 0x3C00));
    QCOMPARE(form->KorvanHidTool1.SerialNumber(), QStringLiteral("RUN0001"));
}

// ------------------------------------------------------------------ the window's events

void TestProgrammingRun::windowStreamsAfterTwoPhaseRun()
{
    QVERIFY(m_sim->reset(Model, QStringLiteral("swim=TPX7XX")));
    const QByteArray image = SimFixture::buildFlash(2, 5, 9);
    const QString file = m_sim->writeSwimFile(QStringLiteral("events.hex"), image, 0x4000);
    auto form = MakeReadyForm();
    QVERIFY(form);
    PrepareRun(*form, true, file);
    QSignalSpy ended(&form->Engine, &TProgrammingEngine::RunEnded);
    QTest::mouseClick(form->ProgramButton, Qt::LeftButton);
    QVERIFY(ended.wait(30000));
    QCOMPARE(form->StatusLabel->text(), QStringLiteral("Completed"));
    QVERIFY(form->MessageLines().contains(QStringLiteral("I Enabling read-out protection...")));

    // The window's list still hands its stream to the window's tool and device.
    int frames = 0;
    int errors = 0;
    form->TPX310Device1.OnStreaming = [&](quint16, quint8, const quint8 *) { ++frames; };
    form->TPX310Device1.OnStreamingError = [&](quint16) { ++errors; };
    form->TPX310Device1.setI2CAddress(QStringLiteral("74")); // the application's address
    QCOMPARE(form->TPX310Device1.SetupCT(), kvnOK);
    QCOMPARE(form->TPX310Device1.PowerOn(), kvnOK);
    TKvnByteArray request{};
    request[1] = 0x10; // eight bytes from register 0x0010
    request[3] = 8;
    QCOMPARE(form->TPX310Device1.StartStreaming(4, request), kvnOK);
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 3, 5000);
    QCOMPARE(form->TPX310Device1.StopStreaming(), kvnOK);
    QCOMPARE(form->TPX310Device1.PowerOff(), kvnOK);
    QCOMPARE(errors, 0);
}

QTEST_MAIN(TestProgrammingRun)
#include "tst_programmingrun.moc"
