// The per-CT lock: shared within a process, refused while another open file holds it (as
// another process would), named holder, free again when released or when the holder's file is
// closed, and keys that keep CTs of different backends apart.

#include "CtLock.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestCtLock : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void sharedWithinTheProcess();
    void refusedWhileAnotherHoldsIt();
    void freeAfterTheOtherLetsGo();
    void keys_data();
    void keys();

private:
    // Locks the key's file from an open file of its own, as another process does.
    int lockAsOther(const QString &key, const QByteArray &name);
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnv> m_env;
};

void TestCtLock::init()
{
    m_env = std::make_unique<ScopedEnv>("TPX_CT_LOCK_DIR", m_dir.filePath(QStringLiteral("locks")));
}

int TestCtLock::lockAsOther(const QString &key, const QByteArray &name)
{
    QDir().mkpath(TCtLock::lockFolder());
    const int fd = ::open(QFile::encodeName(TCtLock::lockFile(key)).constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return -1;
    if (::ftruncate(fd, 0) != 0 || ::write(fd, name.constData(), size_t(name.size())) != name.size())
        return -1;
    return fd;
}

void TestCtLock::sharedWithinTheProcess()
{
    TCtLock a, b;
    QVERIFY(a.acquire(QStringLiteral("usb-2150-0108-CT0001")));
    QVERIFY(b.acquire(QStringLiteral("usb-2150-0108-CT0001")));
    QVERIFY(a.acquire(QStringLiteral("usb-2150-0108-CT0001"))); // again: no-op
    QCOMPARE(TCtLock::holder(a.key()), QString()); // nobody else
    a.release();
    // b still holds it: another open file is refused until b lets go as well.
    QCOMPARE(lockAsOther(b.key(), "x"), -1);
    b.release();
    const int fd = lockAsOther(QStringLiteral("usb-2150-0108-CT0001"), "x");
    QVERIFY(fd >= 0);
    ::close(fd);
}

void TestCtLock::refusedWhileAnotherHoldsIt()
{
    const QString key = QStringLiteral("sim:/tmp/s.sock-2150-0108-CT0002");
    const int fd = lockAsOther(key, "tpx7xx-gui (pid 77)\n");
    QVERIFY(fd >= 0);
    TCtLock lock;
    QString error;
    QVERIFY(!lock.acquire(key, &error));
    QVERIFY(!lock.held());
    QCOMPARE(error, QStringLiteral("The CT is in use by tpx7xx-gui (pid 77). Close that program or wait until it is done, "
                                   "then try again."));
    QCOMPARE(TCtLock::holder(key), QStringLiteral("tpx7xx-gui (pid 77)"));
    // Another CT is not affected.
    QVERIFY(lock.acquire(QStringLiteral("sim:/tmp/s.sock-2150-0108-CT0003")));
    ::close(fd);
}

void TestCtLock::freeAfterTheOtherLetsGo()
{
    const QString key = QStringLiteral("usb-2150-0108-CT0004");
    int fd = lockAsOther(key, "Imprinter (pid 5)\n");
    QVERIFY(fd >= 0);
    ::close(fd); // the holder ended: its file stays, its lock is gone
    QVERIFY(QFile::exists(TCtLock::lockFile(key)));
    QCOMPARE(TCtLock::holder(key), QString());
    TCtLock lock;
    QVERIFY(lock.acquire(key));
    // Now this process is the holder others see.
    fd = ::open(QFile::encodeName(TCtLock::lockFile(key)).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_SH | LOCK_NB), -1);
    char buf[64] = {};
    QVERIFY(::pread(fd, buf, sizeof buf - 1, 0) > 0);
    QVERIFY2(QByteArray(buf).contains("(pid " + QByteArray::number(getpid()) + ")"), buf);
    ::close(fd);
    lock.release();
    fd = lockAsOther(key, "x");
    QVERIFY(fd >= 0);
    ::close(fd);
}

void TestCtLock::keys_data()
{
    QTest::addColumn<QString>("scopeA");
    QTest::addColumn<QString>("serialA");
    QTest::addColumn<QString>("scopeB");
    QTest::addColumn<QString>("serialB");
    QTest::addColumn<bool>("same");
    QTest::newRow("same CT") << "usb" << "CT0001" << "usb" << "CT0001" << true;
    QTest::newRow("other serial") << "usb" << "CT0001" << "usb" << "CT0002" << false;
    QTest::newRow("two simulators") << "sim:/a.sock" << "CT0001" << "sim:/b.sock" << "CT0001" << false;
    QTest::newRow("simulator and USB") << "usb" << "CT0001" << "sim:/a.sock" << "CT0001" << false;
    QTest::newRow("serial with a slash") << "usb" << "../../x" << "usb" << "../../y" << false;
}

void TestCtLock::keys()
{
    QFETCH(QString, scopeA);
    QFETCH(QString, serialA);
    QFETCH(QString, scopeB);
    QFETCH(QString, serialB);
    QFETCH(bool, same);
    HidDeviceInfo a, b;
    a.vendorId = b.vendorId = 0x2150;
    a.productId = b.productId = 0x0108;
    a.serialNumber = serialA;
    b.serialNumber = serialB;
    const QString fileA = TCtLock::lockFile(TCtLock::keyFor(a, scopeA));
    QCOMPARE(fileA == TCtLock::lockFile(TCtLock::keyFor(b, scopeB)), same);
    // Whatever the serial holds, the file lies in the lock folder.
    QCOMPARE(QFileInfo(fileA).absolutePath(), QFileInfo(TCtLock::lockFolder()).absoluteFilePath());
}

QTEST_GUILESS_MAIN(TestCtLock)
#include "tst_ctlock.moc"
