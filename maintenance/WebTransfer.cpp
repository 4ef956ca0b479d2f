/*
 * Runs one GET and settles its outcome in a single place. The constructor starts the request;
 * Progress enforces the size cap as data arrives, and Cancel and Fail only record a reason and
 * abort. Abort makes the reply emit its finished signal, so those paths also end in Finished,
 * which fills the result fields and then emits finished().
 */
#include "WebTransfer.h"

#include "WebUpdateCore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

QSslConfiguration TWebTransfer::SslConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = qEnvironmentVariable("TPX_UPDATE_CA");
    // FixedString takes the path literally, so wildcard characters in it are not expanded.
    if (!caFile.isEmpty())
        conf.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString));
    return conf;
}

TWebTransfer::TWebTransfer(QNetworkAccessManager *manager, const QUrl &url, qint64 maxBytes, QObject *parent)
    : QObject(parent), m_max(maxBytes)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(SslConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(WebUpdate::TimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Korvan-WebUpdate"));
    m_reply = manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &TWebTransfer::Progress);
    connect(m_reply, &QNetworkReply::finished, this, &TWebTransfer::Finished);
}

TWebTransfer::~TWebTransfer()
{
    if (m_reply) {
        // Disconnected first, because abort emits finished and would call back into an object
        // being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void TWebTransfer::Cancel()
{
    if (m_done)
        return;
    // Set before the abort, since Finished may run inside it and reads this flag.
    Cancelled = true;
    if (m_reply)
        m_reply->abort();
}

void TWebTransfer::Fail(const QString &error)
{
    // The first reason is kept; Finished will not replace it with the abort's own error text.
    if (Error.isEmpty())
        Error = error;
    if (m_reply)
        m_reply->abort();
}

void TWebTransfer::Progress(qint64 received, qint64 total)
{
    // The total is -1 when the length is unknown, so the received count is checked as well.
    if (received > m_max || total > m_max) {
        Fail(QStringLiteral("Too large"));
        return;
    }
    const bool chunked = m_reply && m_reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    if (total > 0 && !chunked)
        emit progress(int(100 * received / total));
}

void TWebTransfer::Finished()
{
    if (m_done || !m_reply)
        return;
    m_done = true;
    QNetworkReply *reply = m_reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && Error.isEmpty() && !Cancelled && status >= 200 && status < 300) {
        Body = reply->readAll();
        // Checks the bytes actually held, whatever Progress reported.
        if (Body.size() > m_max) {
            Body.clear();
            Error = QStringLiteral("Too large");
        } else {
            Success = true;
        }
    } else if (Error.isEmpty()) {
        Error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                         : QStringLiteral("HTTP status %1").arg(status);
    }
    m_reply = nullptr;
    reply->deleteLater();
    // Emitted last, when the result fields are final.
    emit finished();
}
