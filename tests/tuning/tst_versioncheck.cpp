// The identification decision table and the firmware image names.

#include "VersionCheck.h"

#include <QtTest>

// Checks what DecideVersion makes of six identification bytes: the verdict, the names, the
// firmware image to offer and the prompt texts. Two byte layouts are covered, one that starts with
// a two-byte product number and one that starts with a single product byte, each by a table that
// feeds the test of the same name without _data. The remaining tests compare whole texts and the
// image file names. The tests share nothing but the constant Files, so they can run alone or in
// any order.
class TstVersionCheck : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void oldEdition_data();
    void oldEdition();
    void texts();
    void fileNames();
};

namespace {
// The paths expected by the tables and the paths handed to DecideVersion come from this one
// object. The tables therefore check which image is picked, and fileNames checks how it is spelt.
const TFirmwareFiles Files = TFirmwareFiles::Build(QStringLiteral("/opt/tpx/TPX7XX Firmware"));
}

// Qt Test runs this before decide and then calls decide once per row. Values go to columns by
// position, so a new column needs a value in every row and a QFETCH of the same type.
void TstVersionCheck::decide_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("project");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    // Held as int so that the enum needs no metatype declaration, hence the int() casts in the
    // rows and in decide.
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("flags"); // letters: 0 TPX710, 5 TPX705, 2 TPX722, M, O, P(D80), S (PDS20), R (RX to TX)

    // For 40.15 the major number outranks the minor one, measured against 2.2: 2.1 is a minor
    // update and 2.3 is newer, but 1.9 is outdated although 9 is more than 2.
    QTest::newRow("TPX710 2.2 current") << 40 << 15 << 2 << 2 << int(vvCurrent) << "TPX710" << Files.TPX710BL << "0";
    QTest::newRow("TPX710 2.1 minor") << 40 << 15 << 2 << 1 << int(vvMinorUpdate) << "TPX710" << Files.TPX710BL << "0";
    QTest::newRow("TPX710 2.0 minor") << 40 << 15 << 2 << 0 << int(vvMinorUpdate) << "TPX710" << Files.TPX710BL << "0";
    QTest::newRow("TPX710 2.3 newer") << 40 << 15 << 2 << 3 << int(vvNewer) << "TPX710" << Files.TPX710BL << "0";
    QTest::newRow("TPX710 3.0 newer") << 40 << 15 << 3 << 0 << int(vvNewer) << "TPX710" << Files.TPX710BL << "0";
    QTest::newRow("TPX710 1.9 outdated") << 40 << 15 << 1 << 9 << int(vvOutdated) << "TPX710" << Files.TPX710BL << "0";
    // Version 0.1 expects a defaults image for products 40 and 58, along with flag P or S. Product
    // 52 keeps its ordinary image, so UsesDefaultsImage must stay false there.
    QTest::newRow("TPX710 0.1 PD80 defaults") << 40 << 15 << 0 << 1 << int(vvOutdated) << "TPX710" << Files.PD80BL << "0P";
    QTest::newRow("TPX705 2.2") << 52 << 15 << 2 << 2 << int(vvCurrent) << "TPX705" << Files.TPX705BL << "5R";
    QTest::newRow("TPX705 0.1 no defaults image") << 52 << 15 << 0 << 1 << int(vvOutdated) << "TPX705" << Files.TPX705BL << "5R";
    QTest::newRow("TPX722 2.2") << 58 << 15 << 2 << 2 << int(vvCurrent) << "TPX722" << Files.TPX722BL << "2R";
    QTest::newRow("TPX722 0.1 PDS20 defaults") << 58 << 15 << 0 << 1 << int(vvOutdated) << "TPX722" << Files.PDS20BL << "2RS";
    // For 58.17 the major number must make no difference: 5.1 is a minor update because 1 is below
    // 2, while 0.2 and 9.9 are both current.
    QTest::newRow("Marlowe 5.1 minor") << 58 << 17 << 5 << 1 << int(vvMinorUpdate) << "TPX722 Marlowe" << Files.MarloweBL << "2M";
    QTest::newRow("Marlowe 0.2 current") << 58 << 17 << 0 << 2 << int(vvCurrent) << "TPX722 Marlowe" << Files.MarloweBL << "2M";
    QTest::newRow("Marlowe 9.9 current, never newer") << 58 << 17 << 9 << 9 << int(vvCurrent) << "TPX722 Marlowe" << Files.MarloweBL << "2M";
    // 58.18 is measured against 0.1, so 0.0 is one minor step behind and not outdated.
    QTest::newRow("Ostrum 0.0 minor") << 58 << 18 << 0 << 0 << int(vvMinorUpdate) << "TPX722 Ostrum" << Files.OstrumBL << "2OR";
    QTest::newRow("Ostrum 0.1 current") << 58 << 18 << 0 << 1 << int(vvCurrent) << "TPX722 Ostrum" << Files.OstrumBL << "2OR";
    // Product and project must fit as a pair: 58 and 40 are known products, but not with project
    // 16. The empty flags string makes decide expect every flag to be false.
    QTest::newRow("58.16 unsupported") << 58 << 16 << 2 << 2 << int(vvUnsupported) << "" << "" << "";
    QTest::newRow("40.16 unsupported") << 40 << 16 << 2 << 2 << int(vvUnsupported) << "" << "" << "";
    // 0x128 is 296 and travels as the bytes 01 28. The low byte alone is 40, so dropping the high
    // byte would turn this into a TPX710.
    QTest::newRow("product above 255") << 0x128 << 15 << 2 << 2 << int(vvUnsupported) << "" << "" << "";
}

void TstVersionCheck::decide()
{
    QFETCH(int, product);
    QFETCH(int, project);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, verdict);
    QFETCH(QString, shown);
    QFETCH(QString, image);
    QFETCH(QString, flags);

    const quint8 id[6] = {quint8(product >> 8), quint8(product), quint8(project >> 8), quint8(project),
                          quint8(major), quint8(minor)};
    const TVersionDecision d = DecideVersion(id, Files);
    QCOMPARE(int(d.Verdict), verdict);
    // The four numbers must come back for unsupported rows too, for example 296 as the product.
    QCOMPARE(d.ProductNumber, product);
    QCOMPARE(d.ProjectNumber, project);
    QCOMPARE(d.MajorVersion, major);
    QCOMPARE(d.MinorVersion, minor);
    QCOMPARE(d.ShownName, shown);
    QCOMPARE(d.UpdateImage, image);
    // Each flag is compared both ways, so a row also fails when a flag is set that its letters do
    // not mention.
    QCOMPARE(d.TPX710, flags.contains('0'));
    QCOMPARE(d.TPX705, flags.contains('5'));
    QCOMPARE(d.TPX722, flags.contains('2'));
    QCOMPARE(d.Proj_Marlowe, flags.contains('M'));
    QCOMPARE(d.MarlowePanels, flags.contains('M'));
    QCOMPARE(d.Proj_Ostrum, flags.contains('O'));
    QCOMPARE(d.FlagOldPD80, flags.contains('P'));
    QCOMPARE(d.FlagOldPDS20, flags.contains('S'));
    QCOMPARE(d.UsesDefaultsImage(), flags.contains('P') || flags.contains('S'));
    QCOMPARE(d.ShowRxToTxPage, flags.contains('R'));
    QCOMPARE(d.VersionNumbers(), QStringLiteral("%1.%2.%3.%4").arg(product).arg(project).arg(major).arg(minor));
}

// Here byte 0 is the product and bytes 1 and 2 are the project, high byte first. The supported
// products in decide_data have 0 in byte 0, so 0x28, 0x34 or 0x3A in that place marks this layout.
void TstVersionCheck::oldEdition_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("project");
    QTest::addColumn<bool>("wrongVersion");

    // The explicit length is needed because the ids contain zero bytes; without it this one would
    // end after 0x28. Project 0 is the case that expects wrongVersion.
    QTest::newRow("TPX710, no project") << QByteArray("\x28\x00\x00\x02\x02\x00", 6) << "TPX710" << 0 << true;
    QTest::newRow("TPX705, project 15") << QByteArray("\x34\x00\x0F\xFF\xFF\xFF", 6) << "TPX705" << 15 << false;
    // Bytes 01 02 give 1 * 256 + 2 = 258. Reading one byte only, or the bytes in the other order
    // (513), would fail.
    QTest::newRow("TPX722, project 0x0102") << QByteArray("\x3A\x01\x02\x00\x00\x00", 6) << "TPX722" << 258 << false;
}

void TstVersionCheck::oldEdition()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, model);
    QFETCH(int, project);
    QFETCH(bool, wrongVersion);

    const TVersionDecision d = DecideVersion(reinterpret_cast<const quint8 *>(id.constData()), Files);
    QCOMPARE(int(d.Verdict), int(vvOldEdition));
    QCOMPARE(d.Model, model);
    QCOMPARE(d.ProjectNumber, project);
    QCOMPARE(d.FWrongVersion, wrongVersion);
    // The image follows from the model alone. Any other name falls through to TPX722, so a row for
    // a further model needs its own branch here.
    const QString image = model == QLatin1String("TPX710") ? Files.TPX710BL
        : model == QLatin1String("TPX705")                 ? Files.TPX705BL
                                                           : Files.TPX722BL;
    QCOMPARE(d.UpdateImage, image);
    // Only the start and the end of the prompt are pinned down, and the text between them may
    // vary.
    QVERIFY(d.PromptText(QString()).startsWith(QStringLiteral("The connected ") + model
                                               + (wrongVersion ? QStringLiteral("'s firmware (G100) is not")
                                                               : QStringLiteral("'s firmware is not"))));
    QVERIFY(d.PromptText(QString()).endsWith(QStringLiteral("\n\nTo update the firmware now to the latest (G200) version, click 'Ok'.")));
}

// Texts are compared in full, spaces and line breaks included, so a change of wording has to be
// made here as well.
void TstVersionCheck::texts()
{
    const quint8 outdated[6] = {0, 40, 0, 15, 1, 0};
    const TVersionDecision o = DecideVersion(outdated, Files);
    QCOMPARE(o.PromptText(QString()),
             QStringLiteral("The connected TPX710's firmware outdated and an update is recommended.\n\nClick 'Ok' to update "
                            "the firmware now."));
    QCOMPARE(o.InfoLine(), QStringLiteral("TPX710 - 40.15.1.0"));
    QCOMPARE(o.UpdatingLine(), QStringLiteral("Updating TPX710 Firmware..."));

    const quint8 marlowe[6] = {0, 58, 0, 17, 0, 1};
    const TVersionDecision m = DecideVersion(marlowe, Files);
    // The prompt names the plain TPX722, while the info line below carries the longer shown name.
    QCOMPARE(m.PromptText(QString()),
             QStringLiteral("Some minor updates has been made to the TPX722 firmware.\n\nClick 'Ok' to update the firmware now."));
    QCOMPARE(m.InfoLine(), QStringLiteral("TPX722 Marlowe - 58.17.0.1"));

    const quint8 newer[6] = {0, 52, 0, 15, 2, 3};
    QCOMPARE(DecideVersion(newer, Files).PromptText(QStringLiteral("https://example.invalid")),
             QStringLiteral("The connected TPX7XX has newer firmware than supported by this application.  Some functions "
                            "might not work propperly, please check for updates at https://example.invalid"));
    const quint8 unknown[6] = {0, 58, 0, 16, 2, 2};
    QCOMPARE(DecideVersion(unknown, Files).PromptText(QString()), QStringLiteral("Unsupported TPX7XX version!\n\nUnable to continue."));
}

void TstVersionCheck::fileNames()
{
    // The order counts as well as the spelling, because the list is compared with Files.all()
    // entry by entry.
    const QStringList names{"TPX710_G200_Trackpad_40_15_2_2_BL.hex", "TPX705_G200_Trackpad_52_15_2_2_BL.hex",
                            "TPX722_G200_Trackpad_58_15_2_2_BL.hex", "TPX710_G200_Trackpad_40_15_2_2_FL.hex",
                            "TPX705_G200_Trackpad_52_15_2_2_FL.hex", "TPX722_G200_Trackpad_58_15_2_2_FL.hex",
                            "TPX710_40_15_1_0_PD80 Defaults_BL.hex", "TPX722_58_15_1_0_PDS20 Defaults_BL.hex",
                            "TPX722_G200_58_17_0_2_Marlowe_FL.hex",  "TPX722_G200_58_17_0_2_Marlowe_BL.hex",
                            "TPX722_G200_58_18_0_1_Ostrum TP_FL.hex", "TPX722_G200_58_18_0_1_Ostrum TP_BL.hex"};
    QStringList got;
    for (const QString &path : Files.all()) {
        QVERIFY(path.startsWith(QStringLiteral("/opt/tpx/TPX7XX Firmware/")));
        got << QFileInfo(path).fileName();
    }
    QCOMPARE(got, names);

    // The simulator's build writes the same twelve images beside the programs.
    const QString binDir = qEnvironmentVariable("TPX_BIN_DIR");
    // Without TPX_BIN_DIR the look on disk is skipped and the test can still pass.
    if (!binDir.isEmpty()) {
        const TFirmwareFiles built = TFirmwareFiles::Build(binDir + QStringLiteral("/TPX7XX Firmware"));
        for (const QString &path : built.all())
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }
}

// Runs on a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstVersionCheck)
#include "tst_versioncheck.moc"
