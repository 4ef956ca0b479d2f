#pragma once
// A small HTTPS server for the web update tests: certificates from a test CA made at test
// time with the openssl command, fixed answers per path, and answers that stop halfway so
// that a transfer can be watched and cancelled while it runs.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QString>
#include <QTimer>

class QSslSocket;

class UpdateTestServer : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        QByteArray body;
        int status = 200;
        // Sends the headers and this many bytes of the body, then one more byte every 100 ms
        // (so that the transfer stays alive and reports progress) but never the last one,
        // until release().
        qint64 stallAfter = -1;
    };

    // Makes a CA and a certificate for localhost/127.0.0.1 in folder; false with *error.
    static bool makeCertificates(const QString &folder, QString *error);

    // Listens on 127.0.0.1 with the certificates in folder.
    bool start(const QString &folder);
    QString url(const QString &path) const;
    static QString caFile(const QString &folder) { return folder + QStringLiteral("/ca.pem"); }

    QHash<QString, Answer> answers;
    QList<QString> requests; // paths asked for, in order
    // Ends stalled answers with the rest of their bodies.
    void release();
    // Drops stalled connections without finishing them.
    void dropStalled();

private:
    void serve(QSslSocket *socket);

    QSslServer m_server;
    struct Stalled
    {
        QPointer<QSslSocket> socket;
        QByteArray rest;
    };
    QList<Stalled *> m_stalled;
    QTimer *m_trickle = nullptr;
};

// Builds zip archives with the 7za command: files with content and mode, and entries renamed
// to any path afterwards (for hostile names).
struct TestArchive
{
    struct Entry
    {
        QString name;
        QByteArray content;
        bool executable = false;
        QString storedAs; // when set, the entry is renamed to this path inside the archive
    };
    static QByteArray make(const QString &workFolder, const QList<Entry> &entries, QString *error);
    // Runs a command-line tool (7za, tar, bzip2, ...) in folder; false with its output in *error.
    static bool run(const QString &program, const QStringList &args, const QString &folder, QString *error);

    // Writes a stand-in for 7za at path: it lists one small installer in a ZIP, and when asked
    // to unpack writes its process id to pidFile and runs the shell code body ("$out" is the
    // output folder with its trailing "/"). False when it cannot be written.
    static bool standInExtractor(const QString &path, const QString &pidFile, const QString &body);
    // The process whose id pidFile holds is still there.
    static bool running(const QString &pidFile);
};
