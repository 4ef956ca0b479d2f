#pragma once
// Shows a file in the desktop's file manager with the file selected (freedesktop
// org.freedesktop.FileManager1.ShowItems over D-Bus); without such a service, or when the
// call fails, the file's folder is opened instead.

#include <QString>

class QDBusConnection;

class FileManager
{
public:
    // Returns false only when nothing could be asked for (empty path, or no D-Bus and the
    // folder could not be opened). The D-Bus call does not block; its failure opens the
    // folder later from the event loop.
    static bool showItem(const QString &path);
    // The same on a given bus (tests use a private one).
    static bool showItem(const QString &path, const QDBusConnection &bus);
    // Opens the folder that holds path with the desktop's default handler.
    static bool openFolder(const QString &path);
};
