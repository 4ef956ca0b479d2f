// The stream handler must not allocate per report: malloc is counted on this thread while
// reports go through the handler.

#include <QTest>

#include <memory>
#include <vector>

#include "FakeHidBackend.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"

#if !defined(__SANITIZE_ADDRESS__)
namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
} // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t n)
{
    if (t_counting)
        ++t_allocations;
    return __libc_malloc(n);
}

void *calloc(size_t count, size_t n)
{
    if (t_counting)
        ++t_allocations;
    return __libc_calloc(count, n);
}

void *realloc(void *p, size_t n)
{
    if (t_counting)
        ++t_allocations;
    return __libc_realloc(p, n);
}
}
#endif

class TstKorvanDevListAlloc : public QObject
{
    Q_OBJECT

private slots:
    void streamHandlingAllocatesNothing_data();
    void streamHandlingAllocatesNothing();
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
    FakeHidBackend backend;
    FakeCt *ct = backend.addCt(QStringLiteral("A1"), false);
    ct->ctId = 4;
    TKorvanDevList list(nullptr, &backend);
    TKorvanHidTool tool;
    tool.setKorvanDevList(&list);
    long frames = 0, missed = 0;
    tool.OnStreaming = [&frames](quint16, quint8, const quint8 *) { ++frames; };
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

QTEST_GUILESS_MAIN(TstKorvanDevListAlloc)
#include "tst_korvandevlist_alloc.moc"
