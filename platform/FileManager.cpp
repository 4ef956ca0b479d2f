/*
 * Asks the desktop's file manager over D-Bus to select a file, and falls back to opening its
 * folder. The fallback runs at once when the bus is not connected, or later from the reply handler
 * when the call fails.
 */
#include "FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
// Long enough for a file manager that D-Bus has to start first.
constexpr int kShowItemsTimeoutMs = 10000;
}

bool FileManager::openFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // For "/a/b.txt" this opens "/a"; the file itself need not exist.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

bool FileManager::showItem(const QString &path)
{
    return showItem(path, QDBusConnection::sessionBus());
}

bool FileManager::showItem(const QString &path, const QDBusConnection &bus)
{
    if (path.isEmpty())
        return false;
    if (!bus.isConnected())
        return openFolder(path);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString uri = QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();

    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs));
    // The handler runs after this function has returned, so it holds its own copy of the path. The
    // watcher has no parent and must delete itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [absolute](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             openFolder(absolute);
                         w->deleteLater();
                     });
    return true;
}
