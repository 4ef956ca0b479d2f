// The stream path must not allocate per report: malloc is counted on this thread while reports
// go through the handler, and on every thread while the reader hands batches over.

#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

#include "FakeHidBackend.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"

#if !defined(__SANITIZE_ADDRESS__)
namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
std::atomic<bool> g_counting{false}; // every thread
std::atomic<long> g_allocations{0};

void count()
{
    if (t_counting)
        ++t_allocations;
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t n)
{
    count();
    return __libc_malloc(n);
}

void *calloc(size_t items, size_t n)
{
    count();
    return __libc_calloc(items, n);
}

void *realloc(void *p, size_t n)
{
    count();
    return __libc_realloc(p, n);
}
}
#endif

namespace {
// A streaming CT (ID 4) behind a list and a tool that count the frames they deliver.
struct Rig
{
    Rig()
    {
        ct->ctId = 4;
        tool.setKorvanDevList(&list);
        tool.OnStreaming = [this](quint16, quint8, const quint8 *) { ++frames; };
    }
    FakeHidBackend backend;
    FakeCt *ct = backend.addCt(QStringLiteral("A1"), false);
    TKorvanDevList list{nullptr, &backend};
    TKorvanHidTool tool;
    long frames = 0;
};
} // namespace

class TstKorvanDevListAlloc : public QObject
{
    Q_OBJECT

private slots:
    void streamHandlingAllocatesNothing_data();
    void streamHandlingAllocatesNothing();
    void readerHandOverAllocatesNothing();
};

void TstKorvanDevListAlloc::streamHandlingAllocatesNothing_data()
{
    QTest::addColumn<bool>("longStream");
    QTest::newRow("normal") << false;
    QTest::newRow("long 676") << true;
}

void TstKorvanDevListAlloc::streamHandlingAllocatesNothing()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("malloc is the sanitizer's own in this build");
#else
    QFETCH(bool, longStream);
    Rig rig;
    FakeCt *ct = rig.ct;
    TKorvanDevList &list = rig.list;
    TKorvanHidTool &tool = rig.tool;
    long &frames = rig.frames;
    long missed = 0;
    tool.OnStreamingDataMissed = [&missed](quint8) { ++missed; };

    TKvnByteArray setup{};
    quint32 version = 0;
    QCOMPARE(tool.GetCTFWVersion(version), kvnOK);
    if (longStream) {
        QCOMPARE(tool.SetLongStreamingLength(676), kvnOK);
        QCOMPARE(tool.StartLongStreaming(setup), kvnOK);
    } else {
        QCOMPARE(tool.StartStreaming(4, setup), kvnOK);
    }

    // Three frames, the third after a counter gap (data-missed path too).
    std::vector<std::vector<quint8>> reports;
    for (int c : {0, 1, 5}) {
        const int count = longStream ? 22 : 2;
        for (int i = 0; i < count; ++i) {
            const quint8 third = longStream ? quint8(i) : quint8(i == 0 ? 50 : 18);
            const int payload = longStream ? (i == 21 ? 4 : 32) : (i == 0 ? 32 : 18);
            const QByteArray r = ct->streamReport(quint8(c), third, QByteArray(payload, 'z'));
            reports.emplace_back(r.begin() + 1, r.end());
        }
    }
    TKorvanHidDevice *device = list.HidDevices().Object[0];

    t_allocations = 0;
    t_counting = true;
    for (const auto &r : reports)
        list.CallOnDataEvent(device, 0, r.data(), quint16(r.size()));
    t_counting = false;

    QCOMPARE(frames, 3L);
    QCOMPARE(missed, 1L);
    QCOMPARE(t_allocations, 0L);
#endif
}

void TstKorvanDevListAlloc::readerHandOverAllocatesNothing()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("malloc is the sanitizer's own in this build");
#else
    Rig rig;
    FakeCt *ct = rig.ct;
    TKorvanHidTool &tool = rig.tool;
    long &frames = rig.frames;
    rig.list.Activate();
    TKvnByteArray setup{};
    QCOMPARE(tool.StartStreaming(4, setup), kvnOK);

    // A few reports first, so that whatever the event loop sets up on first use exists.
    constexpr int Warm = 5, Reports = 300;
    for (int c = 0; c < Warm; ++c)
        ct->inject(ct->streamReport(quint8(c), 20, QByteArray(20, 'z')));
    QTRY_COMPARE(frames, long(Warm));
    for (int c = Warm; c < Warm + Reports; ++c) // queued before counting: injecting allocates
        ct->inject(ct->streamReport(quint8(c), 20, QByteArray(20, 'z')));
    QTimer tick; // wakes the loop below in any case
    tick.start(10);
    QDeadlineTimer deadline(20000);
    g_allocations = 0;
    g_counting = true;
    while (frames < Warm + Reports && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_counting = false;

    QCOMPARE(frames, long(Warm + Reports));
    QCOMPARE(g_allocations.load(), 0L);
#endif
}

QTEST_GUILESS_MAIN(TstKorvanDevListAlloc)
#include "tst_korvandevlist_alloc.moc"
