/*
 * Checks what FileManager::showItem does with an empty path, without a usable file manager
 * service, and with one. initTestCase routes file URLs to a UrlCatcher and starts a private
 * dbus-daemon, whose address the bus tests use to open their own connections; they skip when it is
 * empty. A test then looks at which side got the request: the catcher for the folder, or
 * FakeFileManager for the item itself.
 */
#include "FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Stands in for the desktop's file manager on a private bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    // Exported over D-Bus by name and argument types, so renaming the slot or changing a parameter
    // would make the call miss it.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

// Receives what would go to the desktop's default "open" handler.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestFileManager : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    QTemporaryDir m_tmp;
    UrlCatcher m_catcher;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The handler is process-wide and finds the slot by its name, so UrlCatcher::open must
        // keep its name and single QUrl parameter.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // --nofork keeps the daemon as the direct child, which cleanupTestCase can then terminate.
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted())
            return;
        // One wake-up may bring only part of the address line, so this waits until a newline is
        // there or a wait of 10 seconds brings nothing.
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished();
        }
    }

    void init() { m_catcher.opened.clear(); }

    void emptyPathAsksNothing()
    {
        QVERIFY(!FileManager::showItem(QString()));
        QVERIFY(m_catcher.opened.isEmpty());
    }

    void withoutBusOpensFolder()
    {
        const QString file = m_tmp.filePath(QStringLiteral("log 1.txt"));
        // A connection name that was never opened gives a disconnected object, so no bus can be
        // reached through it.
        QVERIFY(FileManager::showItem(file, QDBusConnection(QStringLiteral("never-connected"))));
        QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl::fromLocalFile(m_tmp.path())});
    }

    void withoutFileManagerServiceOpensFolder()
    {
        if (m_address.isEmpty())
            QSKIP("no dbus-daemon for a private bus");
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("client-a"));
        QVERIFY(bus.isConnected());
        const QString file = m_tmp.filePath(QStringLiteral("export.hex"));
        QVERIFY(FileManager::showItem(file, bus));
        QTRY_COMPARE(m_catcher.opened, QList<QUrl>{QUrl::fromLocalFile(m_tmp.path())});
        QDBusConnection::disconnectFromBus(QStringLiteral("client-a"));
    }

    void showItemsSelectsTheFile()
    {
        if (m_address.isEmpty())
            QSKIP("no dbus-daemon for a private bus");
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
        QVERIFY(service.isConnected());
        FakeFileManager fake;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
        // The object is registered first, so that whoever sees the service name can already call
        // it.
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client-b"));
        // A raw # in a URI starts a fragment and would cut the path short, so this name checks the
        // encoding.
        const QString file = m_tmp.filePath(QStringLiteral("data log #1.txt"));
        QVERIFY(FileManager::showItem(file, client));
        QTRY_COMPARE(fake.shown.size(), 1);
        QCOMPARE(fake.shown.first().size(), 1);
        QCOMPARE(QUrl(fake.shown.first().first()), QUrl::fromLocalFile(file));
        QVERIFY(m_catcher.opened.isEmpty());

        service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client-b"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }
};

QTEST_MAIN(TestFileManager)
#include "tst_filemanager.moc"
