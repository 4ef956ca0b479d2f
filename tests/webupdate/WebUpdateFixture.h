#pragma once
// Shared set-up of the web update window tests: a test CA and a local HTTPS server trusted
// through TPX_UPDATE_CA, a private data folder and registry stand-in, version-check texts
// and update archives made on the spot, and scripted dialogs.

#include "Dialogs.h"
#include "UpdateTestServer.h"

#include <QStringList>
#include <QTemporaryDir>

class QPushButton;
class TUpdateItemClass;
class TWebUpdater;

class WebUpdateFixture
{
public:
    // Certificates, server and environment; false with *error.
    bool setUp(QString *error);
    // Before each test: empty data folder and server script, default registry, dialogs.
    void reset();
    void tearDown();

    // "Version=" values under the given keys, nothing else.
    void writeRegistry(const QList<QPair<QString, QString>> &versions);
    // A version-check text with these records (RegName, version, link path, digest).
    struct Offer
    {
        QString regName;
        QString appName;
        QString version;
        QString linkPath;
        QString digest;
        QString description;
    };
    QByteArray versionText(const QList<Offer> &offers) const;
    // An archive with an installer that writes its working folder into marker, or (executable
    // false) a file that is no installer.
    QByteArray installerArchive(const QString &marker, bool executable = true);
    QByteArray lastInstaller() const { return m_lastInstaller; }
    static QString md5(const QByteArray &data);

    QString path(const QString &name) const { return m_tmp.filePath(name); }
    QString updatesFolder() const;

    static TUpdateItemClass *row(TWebUpdater *updater, const QString &regName);
    static QStringList rowNames(TWebUpdater *updater);
    // Clicks a button with the mouse, as the user would.
    static void click(QPushButton *button);

    UpdateTestServer server;
    ScriptedDialogs dialogs;

private:
    QTemporaryDir m_tmp;
    QByteArray m_lastInstaller;
};
