/*
 * Checks how the USB HID backend derives report lengths, words its open errors, builds device
 * paths and enumerates, without needing a device. Hand-written report descriptors go through
 * parseReportDescriptor() and lengthsFor(), and the resulting lengths include one byte for the
 * report ID. The path, error and parsing checks call static functions. Only the last two tests
 * involve a backend object, and they must pass on a machine with or without HID devices.
 */
#include "UsbHidBackend.h"

#include <QTest>

#include <cerrno>

class TestUsbHid : public QObject
{
    Q_OBJECT
private slots:
    void parseReportDescriptor_data();
    void parseReportDescriptor();
    void fallbackLengths_data();
    void fallbackLengths();
    void permissionErrorNamesRule_data();
    void permissionErrorNamesRule();
    void pathKeepsNode();
    void instanceIsUsbWithoutSimulator();
    void enumerationWithoutDevices();
};

// Each length is the longest report of that direction in bytes, plus one for the report ID,
// whether or not the descriptor uses IDs. In the first row size 8 (7508) times count 64 (9540) is
// 512 bits, so 64 bytes, so 65.
void TestUsbHid::parseReportDescriptor_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("numbered");

    // Vendor page, 64 bytes in and out, no report IDs: the usual configuration tool.
    QTest::newRow("64 in, 64 out")
        << QByteArray::fromHex("0600ff0901a1011500 26ff00 7508 9540 0901 8102 9540 0901 9102 c0")
        << true << 65 << 65 << false;
    // IDs 1 and 2 are inputs of 32 and 64 bytes and ID 3 is an output of 8. Lengths are kept per
    // ID and the longest wins: 64 + 1 = 65 and 8 + 1 = 9. Adding the inputs together would give
    // 97.
    QTest::newRow("numbered reports: longest counts")
        << QByteArray::fromHex("0600ff0901a101 7508 8501 9520 8102 8502 9540 8102 8503 9508 9102 c0")
        << true << 65 << 9 << true;
    // Push (a4) saves count 16 and pop (b4) restores it. The first input item therefore adds 4
    // bytes and the second 16, which gives 20 + 1 = 21. A parser that ignored the pop would end at
    // 9.
    QTest::newRow("push and pop")
        << QByteArray::fromHex("7508 9510 a4 9504 8102 b4 8102")
        << true << 21 << 0 << false;
    // The input is 3 data bits and 5 padding bits, exactly one byte. The output is a single bit,
    // which still takes a whole byte, so both come to 2.
    QTest::newRow("bits rounded up to bytes")
        << QByteArray::fromHex("7501 9503 8102 7505 9501 8103 7501 9501 9102")
        << true << 2 << 2 << false;
    // The long item (fe) gives its data size, 2, in the next byte. Its tag and data must be
    // stepped over as a whole, or aa and bb would be read as items.
    QTest::newRow("long item skipped")
        << QByteArray::fromHex("fe02 00 aabb 7508 9502 8102")
        << true << 3 << 0 << false;
    QTest::newRow("feature reports only") << QByteArray::fromHex("7508 9540 b102") << false << 0 << 0 << false;
    // The last item announces one data byte, but the descriptor ends there.
    QTest::newRow("truncated") << QByteArray::fromHex("7508 95") << false << 0 << 0 << false;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0 << false;
    // Size and count are both 0x7fffffff. Their product does not fit in 32 bits, so the parser has
    // to reject it instead of returning a wrapped length.
    QTest::newRow("absurd size") << QByteArray::fromHex("77ffffff7f 97ffffff7f 8102") << false << 0 << 0 << false;
}

void TestUsbHid::parseReportDescriptor()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(bool, valid);
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(bool, numbered);
    const auto r = UsbHidBackend::parseReportDescriptor(descriptor);
    QCOMPARE(r.valid, valid);
    QCOMPARE(r.input, input);
    QCOMPARE(r.output, output);
    // The ID flag has a meaning only for a valid result, so it is not compared for rejected
    // descriptors.
    if (valid)
        QCOMPARE(r.numbered, numbered);
}

// A usable descriptor decides the lengths for every vendor here: 16 bytes in and 8 out give 17 and
// 9. Without one, the CT vendors fall back to 65 and 65, while the other vendor gets 0 and 0.
void TestUsbHid::fallbackLengths_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    const QByteArray small = QByteArray::fromHex("7508 9510 8102 9508 9102");
    QTest::newRow("CT vendor, no descriptor") << 0x2150 << QByteArray() << 65 << 65;
    QTest::newRow("second CT vendor, no descriptor") << 0x0483 << QByteArray() << 65 << 65;
    QTest::newRow("third CT vendor, no descriptor") << 0x04d8 << QByteArray() << 65 << 65;
    QTest::newRow("other vendor, no descriptor") << 0x046d << QByteArray() << 0 << 0;
    QTest::newRow("CT vendor, descriptor wins") << 0x2150 << small << 17 << 9;
    QTest::newRow("other vendor, descriptor") << 0x046d << small << 17 << 9;
}

void TestUsbHid::fallbackLengths()
{
    QFETCH(int, vendor);
    QFETCH(QByteArray, descriptor);
    QFETCH(int, input);
    QFETCH(int, output);
    const auto r = UsbHidBackend::lengthsFor(quint16(vendor), descriptor);
    QCOMPARE(r.input, input);
    QCOMPARE(r.output, output);
}

void TestUsbHid::permissionErrorNamesRule_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("namesRule");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("EACCES") << EACCES << true << "permission";
    QTest::newRow("EPERM") << EPERM << true << "permission";
    QTest::newRow("ENOENT") << ENOENT << false << "no longer present";
    QTest::newRow("EBUSY") << EBUSY << false << "busy";
}

// Only the two permission errors may point to the udev rules file, since the rule cannot help with
// a missing or busy node. The node's name has to appear in every message.
void TestUsbHid::permissionErrorNamesRule()
{
    QFETCH(int, err);
    QFETCH(bool, namesRule);
    QFETCH(QString, mentions);
    const QString text = UsbHidBackend::openErrorText(QStringLiteral("/dev/hidraw7"), err);
    QVERIFY2(text.contains(QLatin1String("/dev/hidraw7")), qPrintable(text));
    QCOMPARE(text.contains(QLatin1String("70-korvan-ct.rules")), namesRule);
    QVERIFY2(text.contains(mentions, Qt::CaseInsensitive), qPrintable(text));
}

// The path joins the node with the device's identity, so a node number reused by another device
// gives a different path. A plain node without identity comes back from devNodeOf() unchanged.
void TestUsbHid::pathKeepsNode()
{
    const QString p = UsbHidBackend::makePath(QStringLiteral("/dev/hidraw3"), QStringLiteral("0003:2150:0108.000A"));
    QCOMPARE(UsbHidBackend::devNodeOf(p), QStringLiteral("/dev/hidraw3"));
    QVERIFY(p != UsbHidBackend::makePath(QStringLiteral("/dev/hidraw3"), QStringLiteral("0003:2150:0108.000B")));
    QCOMPARE(UsbHidBackend::devNodeOf(QStringLiteral("/dev/hidraw3")), QStringLiteral("/dev/hidraw3"));
}

void TestUsbHid::instanceIsUsbWithoutSimulator()
{
    // The variable has to be gone before instance() is called, as it selects the simulator
    // backend.
    qunsetenv("TPX_CT_SIM");
    QVERIFY(dynamic_cast<UsbHidBackend *>(&IHidBackend::instance()));
}

void TestUsbHid::enumerationWithoutDevices()
{
    // Whatever this machine has (usually nothing): enumeration and activation work, every
    // entry is complete, and opening a device that is not there gives a message.
    UsbHidBackend backend;
    const QList<HidDeviceInfo> before = backend.devices();
    backend.activate();
    // A second activate() must do no harm.
    backend.activate();
    for (const HidDeviceInfo &d : backend.devices()) {
        QVERIFY(!d.path.isEmpty());
        if (UsbHidBackend::isCtVendor(d.vendorId))
            QVERIFY(d.inputReportLength > 0 && d.outputReportLength > 0);
    }
    QString error;
    QVERIFY(!backend.open(QStringLiteral("/dev/hidraw-none#0003:0000:0000.0000"), &error));
    QVERIFY2(error.contains(QLatin1String("no longer present")), qPrintable(error));
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUsbHid)
#include "tst_usbhid.moc"
