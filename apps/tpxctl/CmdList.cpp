// list: the connected CTs.

#include "CtLock.h"
#include "Device.h"
#include "KorvanDevList.h"
#include "KorvanHIDTool.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Lists the connected CTs and asks each free one for its firmware version and CT ID. RunList waits
// briefly for devices, then claims, queries and releases them one after another, so that one CT in
// use or failing does not stop the rest. Each device fills a JSON row and a text line side by
// side, and only one of the two forms is printed at the end. The small helpers turn version bytes
// into the text shown.
QString Hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

// Takes the major number from the second byte of version and the minor from the lowest, both as
// two hex digits; build is decimal and release hex. Version 0x0212 with build 5 and release 0x0A
// gives "V02.12 Build 5 Release 0A".
QString FirmwareText(quint32 version, quint8 build, quint8 release)
{
    return QStringLiteral("V") + Hex2(int(version >> 8)) + QLatin1Char('.') + Hex2(int(version))
           + QStringLiteral(" Build ") + QString::number(build) + QStringLiteral(" Release ") + Hex2(release);
}

int RunList(TCli &cli)
{
    TKorvanDevList list;
    TKorvanHidTool tool;
    tool.setKorvanDevList(&list);
    list.Activate();
    // Ends as soon as one CT is listed, or after 1.5 seconds; running out of time is no error yet,
    // as the empty list is dealt with at the end.
    WaitFor([&list] { return list.Count() > 0; }, 1500);
    const TCTData &cts = list.HidDevices();

    QJsonArray rows;
    QStringList lines;
    // The column widths must match those of the rows further down. --serials drops the heading so
    // that a shell loop reads nothing but serial numbers.
    if (!cli.Has(QStringLiteral("--serials")))
        lines << QStringLiteral("%1  %2  %3  %4  %5  %6").arg(QStringLiteral("INDEX"), -5).arg(QStringLiteral("SERIAL"), -12)
                     .arg(QStringLiteral("MODEL"), -16).arg(QStringLiteral("CT ID"), -5).arg(QStringLiteral("FIRMWARE"), -28)
                     .arg(QStringLiteral("PATH"));
    int failures = 0;
    for (int i = 0; i < cts.Count; ++i) {
        const TKorvanHidDevice *device = cts.Object.value(i);
        if (!device)
            continue;
        // The index shown counts from 1, while the list and SetCurrentDevice count from 0.
        QJsonObject row{{QStringLiteral("index"), i + 1},
                        {QStringLiteral("serial"), device->serialNumber()},
                        {QStringLiteral("model"), cts.Name.value(i)},
                        {QStringLiteral("path"), device->info().path},
                        {QStringLiteral("vendorId"), device->vendorId()},
                        {QStringLiteral("productId"), device->productId()}};
        // The dash stands in the text column only; a JSON row has no ctId key unless the CT
        // answered.
        QString ctId = QStringLiteral("-");
        QString firmware;
        // A CT another program works with is not disturbed by questions.
        tool.SetCurrentDevice(i);
        QString error;
        // Being in use is a normal state here: the row names the holder, and the failure count and
        // exit code stay untouched.
        if (!tool.ClaimCurrentDevice(&error)) {
            firmware = QStringLiteral("in use by ") + tool.ClaimHolder();
            row.insert(QStringLiteral("inUseBy"), tool.ClaimHolder());
        } else {
            quint32 version = 0;
            quint8 build = 0, release = 0;
            const TKvnResult r = tool.GetCTFWVersion(version, build, release);
            // Given back straight after the one question and before the result is looked at, so
            // both outcomes release the claim.
            tool.ReleaseClaim();
            if (r == 0) {
                ctId = QString::number(tool.LastDevID());
                firmware = FirmwareText(version, build, release);
                row.insert(QStringLiteral("ctId"), tool.LastDevID());
                row.insert(QStringLiteral("firmware"), firmware);
            } else {
                // Counted rather than returned, so the remaining CTs are still listed; the command
                // then ends with exit code 1.
                ++failures;
                // The reason the CT could not be opened is preferred; the text for the error code
                // is used when there is none.
                firmware = tool.LastOpenError().isEmpty() ? TKorvanHidTool::ErrorCodeToText(r) : tool.LastOpenError();
                row.insert(QStringLiteral("error"), firmware);
                // Called for its message on standard error; the returned code is dropped on
                // purpose, as failures already holds the result.
                if (!tool.LastOpenError().isEmpty())
                    cli.Fail(exDevice, tool.LastOpenError());
            }
        }
        rows.append(row);
        if (cli.Has(QStringLiteral("--serials")))
            lines << device->serialNumber();
        else
            lines << QStringLiteral("%1  %2  %3  %4  %5  %6").arg(i + 1, -5).arg(device->serialNumber(), -12)
                         .arg(cts.Name.value(i), -16).arg(ctId, -5).arg(firmware, -28).arg(device->info().path);
    }
    // With no CT, JSON output is still a valid empty array, while text output leaves out the lone
    // heading. Both then end with exit code 3.
    if (cli.Json)
        cli.OutJson(rows);
    else if (cts.Count > 0)
        cli.Out(lines.join(QLatin1Char('\n')));
    if (cts.Count == 0)
        return cli.Fail(exNoCt, QStringLiteral("No CT found."));
    return failures ? exDevice : exOk;
}

const TCommandRegistration reg{
    {QStringLiteral("list"), QString(), QStringLiteral("List the connected CTs: index, serial number, model, CT ID, firmware and path."),
     QStringLiteral("The firmware and CT ID are asked of each CT; a CT another program is using is listed as in use "
                    "and not asked. With TPX_CT_SIM set, the simulator's CTs are listed."),
     {{QStringLiteral("--serials"), QString(), QStringLiteral("Only the serial numbers, one a line (for shell loops)."), {}}},
     {},
     false,
     0,
     0,
     {QStringLiteral("tpxctl list"), QStringLiteral("for s in $(tpxctl list --serials); do tpxctl info --ct \"$s\"; done")},
     RunList},
};

} // namespace
