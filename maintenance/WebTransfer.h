#pragma once
// One HTTP(S) GET into memory for the web update checker: certificate verification always on
// (extra authorities from the PEM file named by TPX_UPDATE_CA), only safe redirects, an
// inactivity time-out, a cap on the size, progress and cancel. Asynchronous: the GUI thread
// only sees signals.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;

class TWebTransfer : public QObject
{
    Q_OBJECT
public:
    TWebTransfer(QNetworkAccessManager *manager, const QUrl &url, qint64 maxBytes, QObject *parent = nullptr);
    ~TWebTransfer() override;

    // Stops the transfer; finished() follows with Cancelled set.
    void Cancel();

    bool Success = false;
    bool Cancelled = false;
    QByteArray Body;
    QString Error;

    // The TLS set-up of every request: the system's authorities plus those of TPX_UPDATE_CA.
    static QSslConfiguration SslConfiguration();

signals:
    // 0..100, only when the server gave a length.
    void progress(int percent);
    void finished();

private:
    void Progress(qint64 received, qint64 total);
    void Finished();
    void Fail(const QString &error);

    QPointer<QNetworkReply> m_reply;
    qint64 m_max;
    bool m_done = false;
};
