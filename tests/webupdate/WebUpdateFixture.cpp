/*
 * Sets up what the updater needs to run against a local HTTPS server and a temporary folder, then
 * builds the version texts and archives it will fetch. setUp() has to succeed first, since reset()
 * builds its URL from the started server. reset() belongs before each test and tearDown() after
 * it. Tests put the results of versionText() and installerArchive() into server.answers, then read
 * the updater's list back with row() and rowNames().
 */
#include "WebUpdateFixture.h"

#include "WebUpdater.h"
#include "WebUpdaterDialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

bool WebUpdateFixture::setUp(QString *error)
{
    if (!m_tmp.isValid() || !QDir().mkpath(path(QStringLiteral("certs"))))
        return false;
    if (!UpdateTestServer::makeCertificates(path(QStringLiteral("certs")), error))
        return false;
    if (!server.start(path(QStringLiteral("certs")))) {
        *error = QStringLiteral("server did not start");
        return false;
    }
    // These three keep their values for the whole run; only the update URL is set again by
    // reset().
    qputenv("TPX_UPDATE_CA", UpdateTestServer::caFile(path(QStringLiteral("certs"))).toLocal8Bit());
    qputenv("TPX_REGISTRY", path(QStringLiteral("registry.ini")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
    return true;
}

void WebUpdateFixture::reset()
{
    // A transfer still stalled from the test before must not trickle on into this one.
    server.dropStalled();
    server.answers.clear();
    server.requests.clear();
    QDir(path(QStringLiteral("data"))).removeRecursively();
    QDir().mkpath(path(QStringLiteral("data")));
    QFile::remove(path(QStringLiteral("marker")));
    writeRegistry({{QStringLiteral("Korvan_TPX7XX-G200"), QStringLiteral("V1.0.0.9")},
                   {QStringLiteral("Korvan_Imprinter"), QStringLiteral("V2.0.0.0 release")}});
    // Set for each test because a test may point it elsewhere, as the Imprinter tests do with
    // /v2.txt.
    qputenv("TPX_UPDATE_URL", server.url(QStringLiteral("/v.txt")).toLocal8Bit());
    dialogs.clear();
    IDialogs::install(&dialogs);
}

void WebUpdateFixture::tearDown()
{
    server.dropStalled();
    // The installed pointer leads to a member of this fixture, so it is withdrawn before the
    // fixture can go.
    IDialogs::install(nullptr);
}

void WebUpdateFixture::writeRegistry(const QList<QPair<QString, QString>> &versions)
{
    QFile f(path(QStringLiteral("registry.ini")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const auto &v : versions)
        f.write(QStringLiteral("[%1]\nVersion=%2\n").arg(v.first, v.second).toUtf8());
}

QByteArray WebUpdateFixture::versionText(const QList<Offer> &offers) const
{
    // The record count, then the fields per record: one offer gives "1", "7" and seven fields, the
    // last one empty.
    QStringList fields{QString::number(offers.size()), QStringLiteral("7")};
    for (const Offer &o : offers)
        fields << o.regName << o.appName << o.version << server.url(o.linkPath) << o.description << o.digest << QString();
    return "<html><body>VSTART" + fields.join(QLatin1String("~\n")).toUtf8() + "VEND</body></html>";
}

QByteArray WebUpdateFixture::installerArchive(const QString &marker, bool executable)
{
    // Kept because the digest in a version text is that of the installer, not of the archive
    // around it.
    m_lastInstaller = QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(marker).toUtf8();
    QString error;
    const QByteArray zip = TestArchive::make(path(QStringLiteral("work")),
                                             {{QStringLiteral("readme.txt"), "notes", false, {}},
                                              {QStringLiteral("setup.run"), m_lastInstaller, executable, {}}},
                                             &error);
    if (zip.isEmpty())
        qWarning("%s", qPrintable(error));
    return zip;
}

QString WebUpdateFixture::md5(const QByteArray &data)
{
    // Upper case is needed: the core tests expect a lower-case digest to be refused.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper());
}

QString WebUpdateFixture::updatesFolder() const { return path(QStringLiteral("data/Korvan/Updates/")); }

TUpdateItemClass *WebUpdateFixture::row(TWebUpdater *updater, const QString &regName)
{
    for (TUpdateItemClass *item : std::as_const(updater->UpdateItems)) {
        if (item && item->FRegName == regName)
            return item;
    }
    return nullptr;
}

QStringList WebUpdateFixture::rowNames(TWebUpdater *updater)
{
    QStringList names;
    for (TUpdateItemClass *item : std::as_const(updater->UpdateItems)) {
        if (item)
            names << item->Label->text();
    }
    return names;
}

void WebUpdateFixture::click(QPushButton *button)
{
    // A failed QVERIFY leaves only click(); the calling test runs on with the failure recorded.
    QVERIFY(button && button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}
