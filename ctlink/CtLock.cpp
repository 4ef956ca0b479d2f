/*
 * Keeps one flock per CT for the whole process and counts the objects sharing it. The device's
 * identity gives a key and the key a lock file; acquire joins an entry in g_held or opens and
 * locks the file, and the last release closes it. The table is needed because flock belongs to the
 * open file: a second open in this process would be refused like a stranger's. g_mutex guards the
 * table but not m_key, so one object must not be used by two threads at once.
 */
#include "CtLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct Held
{
    int fd = -1;
    int count = 0;
};

QMutex g_mutex;
QHash<QString, Held> g_held; // keys this process holds

// The file can be empty while locked: a holder writes its name after taking the lock and clears it
// before letting go. The general wording covers that moment.
QString ReadHolder(int fd)
{
    char buf[256];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return QStringLiteral("another program");
    return QString::fromUtf8(buf, int(n)).trimmed();
}

} // namespace

QString TCtLock::keyFor(const HidDeviceInfo &info, const QString &scope)
{
    // Scope s, vendor 0x12ab, product 0x0034 and serial A7 give s-12ab-0034-A7.
    const QString id = info.serialNumber.isEmpty() ? info.path : info.serialNumber;
    return QStringLiteral("%1-%2-%3-%4")
        .arg(scope)
        .arg(info.vendorId, 4, 16, QLatin1Char('0'))
        .arg(info.productId, 4, 16, QLatin1Char('0'))
        .arg(id);
}

QString TCtLock::lockFolder()
{
    const QString own = qEnvironmentVariable("TPX_CT_LOCK_DIR");
    if (!own.isEmpty())
        return own;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/tpx7xx-ct-locks");
    // In the shared /tmp the user ID keeps the folders of different users apart.
    return QStringLiteral("/tmp/tpx7xx-ct-locks-%1").arg(getuid());
}

QString TCtLock::lockFile(const QString &key)
{
    // Serials and socket paths may hold anything: the file name is their hash, readable prefix first.
    QString readable;
    for (QChar c : key.right(24))
        readable += (c.isLetterOrNumber() || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    // Keys can look alike once cut to 24 characters with others replaced; the hash of the whole
    // key keeps their files apart.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return lockFolder() + QLatin1Char('/') + readable + QLatin1Char('-') + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

bool TCtLock::acquire(const QString &key, QString *error)
{
    if (m_key == key)
        return true;
    // Another key is given up first, so a refusal below leaves this object holding nothing.
    release();
    // Held until the entry is inserted; otherwise two threads could open the file together and one
    // be refused by its own process.
    QMutexLocker locker(&g_mutex);
    auto it = g_held.find(key);
    if (it != g_held.end()) {
        ++it->count;
        m_key = key;
        return true;
    }
    const QString folder = lockFolder();
    QDir().mkpath(folder);
    const QString path = lockFile(key);
    // Without O_CLOEXEC a started child program would inherit the descriptor and keep the lock
    // after this process let go.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot create the CT lock file %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const QString who = ReadHolder(fd);
        ::close(fd);
        if (error)
            *error = QStringLiteral("The CT is in use by %1. Close that program or wait until it is done, "
                                    "then try again.").arg(who);
        return false;
    }
    const QByteArray me = (QCoreApplication::applicationName().isEmpty() ? QByteArrayLiteral("a program")
                                                                          : QCoreApplication::applicationName().toUtf8())
                          + " (pid " + QByteArray::number(getpid()) + ")\n";
    // The holder's name is only a courtesy to the next program; the lock holds without it.
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, me.constData(), size_t(me.size()), 0);
    g_held.insert(key, Held{fd, 1});
    m_key = key;
    return true;
}

void TCtLock::release()
{
    if (m_key.isEmpty())
        return;
    QMutexLocker locker(&g_mutex);
    auto it = g_held.find(m_key);
    // The file itself stays. If it were deleted, one program could hold the old file while another
    // locked a new one of the same name.
    if (it != g_held.end() && --it->count == 0) {
        // Empty the name before letting go, so that a reader never sees a stale holder.
        (void)!ftruncate(it->fd, 0);
        ::close(it->fd);
        g_held.erase(it);
    }
    m_key.clear();
}

QString TCtLock::holder(const QString &key)
{
    {
        // A key held by this process counts as free here, and no probe is made.
        QMutexLocker locker(&g_mutex);
        if (g_held.contains(key))
            return {};
    }
    const int fd = ::open(QFile::encodeName(lockFile(key)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QString who;
    // The shared lock is refused while another process holds the exclusive one. If it is granted,
    // closing the descriptor drops it again.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        who = ReadHolder(fd);
    ::close(fd);
    return who;
}
