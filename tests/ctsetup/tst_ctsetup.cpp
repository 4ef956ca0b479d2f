// The setup window's logic without the window, against the simulator: what it does with a CT
// whose firmware query fails.

#include "CtSetup.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"
#include "SimFixture.h"
#include "VirtualHidBackend.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Runs TCtSetup against a simulated LK250 and checks that a failed firmware query ends in an error
// line and no verdict, while a CT that answers is judged as usual. QTest calls init() and
// cleanup() around each data row, so a fault set in one row does not reach the next. The fault is
// switched on after the CT has been listed, so it acts on the query made by UpdateList().
class TstCtSetup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failedFirmwareQueryIsReportedNotJudged_data();
    void failedFirmwareQueryIsReportedNotJudged();

private:
    // Each object uses one declared above it through a plain pointer or the socket path, so they
    // are built downwards and have to be released upwards.
    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<VirtualHidBackend> m_backend;
    std::unique_ptr<TKorvanDevList> m_list;
    std::unique_ptr<TKorvanHidTool> m_tool;
};

void TstCtSetup::init()
{
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->ok());
    QVERIFY(m_sim->reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0001")));
    // The updater's table asks for 01.06: a version read as 00.00 would be outdated.
    QVERIFY(m_sim->writeUplift(0x0106, true));
    qputenv("TPX_REGISTRY", m_sim->registryPath().toLocal8Bit());
    m_backend = std::make_unique<VirtualHidBackend>(m_sim->socketPath());
    m_list = std::make_unique<TKorvanDevList>(nullptr, m_backend.get());
    m_list->Activate();
    m_tool = std::make_unique<TKorvanHidTool>();
    m_tool->setKorvanDevList(m_list.get());
    m_tool->ReadThreadTimeout = 300;
    // The list fills in the background. The test needs the CT at index 0 before it calls
    // UpdateList().
    QTRY_COMPARE_WITH_TIMEOUT(m_list->Count(), 1, 10000);
}

void TstCtSetup::cleanup()
{
    m_tool.reset();
    m_list.reset();
    m_backend.reset();
    m_sim.reset();
}

void TstCtSetup::failedFirmwareQueryIsReportedNotJudged_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result"); // 0: the CT answers
    QTest::newRow("answers") << QString() << 0;
    // The code injected here is also the expected result: the tool passes the CT's own error code
    // on.
    QTest::newRow("error reply") << QStringLiteral("fault error cmd=0x09 code=0x0A03 always") << 0x0A03;
    QTest::newRow("no reply") << QStringLiteral("fault silence cmd=0x09 always") << 3;
}

void TstCtSetup::failedFirmwareQueryIsReportedNotJudged()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    TCtSetup setup(*m_tool);
    setup.FindUpdater();
    QVERIFY(setup.FUpdaterInstalled);
    // Proves the minimum was loaded. Without it, a failed query misread as version 0 would not
    // count as outdated and the checks below would prove less.
    QCOMPARE(setup.MinVer().LK250, 0x0106u);
    if (!fault.isEmpty())
        QVERIFY(m_sim->control(fault).startsWith(QStringLiteral("OK")));
    // A spy records from its construction on, so both must exist before UpdateList().
    QSignalSpy messages(&setup, &TCtSetup::message);
    QSignalSpy ctIds(&setup, &TCtSetup::inUseCtId);

    setup.UpdateList();

    QCOMPARE(setup.FCheckedItem, 0);
    QCOMPARE(setup.FSelectedItem, 0);
    QVERIFY(setup.UpdateAreaVisible);
    if (result == 0) {
        QVERIFY(messages.isEmpty());
        QVERIFY(setup.Details.Judged);
        QVERIFY(setup.InUseJudged);
        QCOMPARE(int(setup.InUseVerdict), int(svUpToDate));
        QCOMPARE(setup.Details.VersionText, QStringLiteral("01.06"));
        QCOMPARE(ctIds.size(), 1);
        return;
    }
    // One error line with the result's text; no verdict, nothing held back or offered.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), TKorvanHidTool::ErrorCodeToText(TKvnResult(result)));
    QCOMPARE(messages.first().at(1).value<TKvnItemType>(), aError);
    QVERIFY(!setup.Details.Judged);
    QVERIFY(setup.Details.Status.isEmpty());
    QVERIFY(setup.Details.VersionText.isEmpty());
    QVERIFY(!setup.Details.UpdateEnabled);
    QVERIFY(!setup.InUseJudged);
    QVERIFY(!setup.FOutdated);
    QVERIFY(!setup.UpdatePref);
    QVERIFY(!setup.BlocksStart());
    QVERIFY(ctIds.isEmpty());
}

QTEST_GUILESS_MAIN(TstCtSetup)
#include "tst_ctsetup.moc"
