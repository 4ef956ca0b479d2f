#include "UpdateTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

// Succeeds only if the program ends normally with code 0 within 60 seconds; one that cannot be
// started fails the same way. On failure the command line, its output and Qt's reason go to error,
// which must not be null.
bool runTool(const QString &program, const QStringList &args, const QString &folder, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // Joins stderr to stdout, so that readAll below also returns the tool's error messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that asks a question sees end of file at once instead of waiting for the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                 + QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

} // namespace

// Makes a CA and a server certificate signed by it, both valid for two days. The && chain keeps
// the order, since signing needs ca.key, ca.pem and server.csr from the earlier steps, and stops
// at the first failure.
bool UpdateTestServer::makeCertificates(const QString &folder, QString *error)
{
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // The names must include the localhost that url() uses, or clients would reject the
    // certificate. They go in a file because x509 -req does not copy extensions from the request
    // by default.
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QString ec = QStringLiteral("ec");
    return runTool(QStringLiteral("openssl"),
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Update Test CA"),
                QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
               folder, error)
           && runTool(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                  folder, error)
           && runTool(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                   QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                  folder, error);
}

bool UpdateTestServer::start(const QString &folder)
{
    QFile keyFile(folder + QStringLiteral("/server.key"));
    if (!keyFile.open(QIODevice::ReadOnly))
        return false;
    // The algorithm must match the ec key from makeCertificates. No passphrase is given because
    // -nodes leaves the key unencrypted.
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
    const auto certs = QSslCertificate::fromPath(folder + QStringLiteral("/server.pem"));
    if (key.isNull() || certs.isEmpty())
        return false;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPrivateKey(key);
    conf.setLocalCertificate(certs.first());
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    m_server.setSslConfiguration(conf);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Several connections may be waiting when the signal is handled, so the queue is emptied
        // each time.
        while (m_server.hasPendingConnections()) {
            auto *s = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
            if (s)
                serve(s);
        }
    });
    // Port 0 lets the system choose a free port, which url() reads back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString UpdateTestServer::url(const QString &path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(m_server.serverPort()).arg(path);
}

void UpdateTestServer::serve(QSslSocket *socket)
{
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A request can arrive in pieces, so the bytes must outlive a single readyRead. Both lambdas
    // share this buffer, and it is freed with the socket.
    auto *buffer = new QByteArray;
    connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // "GET /a HTTP/1.1" splits into three parts, and part 1 is the path with any query string.
        // It is recorded in requests even if no answer is listed and 404 goes out.
        const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        const QString path = first.size() > 1 ? QString::fromLatin1(first.at(1)) : QString();
        requests << path;
        const Answer a = answers.value(path, Answer{QByteArray("not found"), 404, -1});
        // Content-Length is the size of the whole body even for a stalled answer, so the client
        // knows that more is due.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
        // With a body of 1000 bytes and stallAfter 10, 10 bytes go out now and 990 wait in rest. A
        // negative value sends everything at once.
        if (a.stallAfter >= 0) {
            socket->write(head + a.body.left(a.stallAfter));
            m_stalled.append(new Stalled{socket, a.body.mid(a.stallAfter)});
            if (!m_trickle) {
                m_trickle = new QTimer(this);
                m_trickle->setInterval(100);
                connect(m_trickle, &QTimer::timeout, this, [this] {
                    for (Stalled *s : std::as_const(m_stalled)) {
                        // The last byte is never sent from here, so a download keeps moving, one
                        // byte per 100 ms, but cannot finish before release().
                        if (s->socket && s->rest.size() > 1) {
                            s->socket->write(s->rest.left(1));
                            s->rest.remove(0, 1);
                        }
                    }
                });
            }
            m_trickle->start();
            return;
        }
        socket->write(head + a.body);
        // Qt closes the connection only after the pending bytes have been written.
        socket->disconnectFromHost();
    });
}

// Sends what the timer has not yet sent, so the client ends up with the complete body. The entries
// are owned by the list and deleted here.
void UpdateTestServer::release()
{
    for (Stalled *s : std::as_const(m_stalled)) {
        if (s->socket) {
            s->socket->write(s->rest);
            s->socket->disconnectFromHost();
        }
    }
    qDeleteAll(m_stalled);
    m_stalled.clear();
}

void UpdateTestServer::dropStalled()
{
    for (Stalled *s : std::as_const(m_stalled)) {
        // abort() closes at once and discards unsent data, so the client sees the body end short
        // of its Content-Length.
        if (s->socket)
            s->socket->abort();
    }
    qDeleteAll(m_stalled);
    m_stalled.clear();
}

bool TestArchive::run(const QString &program, const QStringList &args, const QString &folder, QString *error)
{
    return runTool(program, args, folder, error);
}

// Returns the bytes of a zip with the given entries, or an empty array on failure. workFolder is
// wiped first, so it must hold nothing else; this also makes 7za start a new archive instead of
// adding to an old one.
QByteArray TestArchive::make(const QString &workFolder, const QList<Entry> &entries, QString *error)
{
    QDir dir(workFolder);
    dir.removeRecursively();
    QDir().mkpath(workFolder);
    QStringList names;
    for (const Entry &e : entries) {
        QFile f(workFolder + QLatin1Char('/') + e.name);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(e.content);
        f.close();
        // Sets the mode explicitly, 0644 or 0755 for executables, so that it does not depend on
        // the umask.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther
                         | (e.executable ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther : QFile::Permissions()));
        names << e.name;
    }
    const QString zip = QStringLiteral("archive.zip");
    if (!run(QStringLiteral("7za"), QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), zip} + names, workFolder, error))
        return {};
    // Renaming inside the finished archive allows stored names that differ from the files on disk.
    for (const Entry &e : entries) {
        if (!e.storedAs.isEmpty()
            && !run(QStringLiteral("7za"), {QStringLiteral("rn"), zip, e.name, e.storedAs}, workFolder, error))
            return {};
    }
    QFile f(workFolder + QLatin1Char('/') + zip);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a shell script that takes the place of the extractor. Called with l it prints a fixed
// listing with one entry and exits before the pid file is written; otherwise it records its pid
// and runs body, which finds the folder from -o in $out.
bool TestArchive::standInExtractor(const QString &path, const QString &pidFile, const QString &body)
{
    // A pid left from an earlier run would mislead running().
    QFile::remove(pidFile);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The two-argument arg() fills both places in one pass, so a %1 inside body stays as it is.
    // pidFile stands in single quotes and must not contain one.
    f.write(QStringLiteral("#!/bin/sh\n"
                           "case \"$1\" in l) printf 'Path = TempFile.zip\\nType = zip\\n\\n----------\\nPath = setup.run\\nSize = 10\\n"
                           "Attributes = A -rwxr-xr-x\\n\\n'; exit 0;; esac\n"
                           "for a; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n"
                           "echo $$ > '%1'\n%2\n")
                .arg(pidFile, body)
                .toUtf8());
    f.close();
    return f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// Tells whether the script's process still exists, using Linux's /proc. A missing or still empty
// pid file counts as not running.
bool TestArchive::running(const QString &pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Strips the newline that echo adds, so "1234" and not "1234\n" ends the /proc path.
    const QByteArray pid = f.readAll().trimmed();
    return !pid.isEmpty() && QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid));
}
