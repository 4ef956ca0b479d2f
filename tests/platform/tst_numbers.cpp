/*
 * Checks that number formatting and parsing use a decimal point and that the bit helpers touch
 * just the bit they are given. The German default locale, which writes a decimal comma, is set
 * before the first test. A conversion that followed the default locale would therefore fail the
 * comparisons.
 */
#include "KvnTypes.h"
#include "Numbers.h"

#include <QLocale>
#include <QTest>

class TestNumbers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void formatUsesPoint()
    {
        QCOMPARE(Numbers::formatFixed(3.3, 2), QStringLiteral("3.30"));
        QCOMPARE(Numbers::formatFloat(2.5), QStringLiteral("2.5"));
        QCOMPARE(Numbers::formatFixed(1234.5, 1), QStringLiteral("1234.5"));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "1.8" << true << 1.8;
        QTest::newRow("blanks") << " 5 " << true << 5.0;
        QTest::newRow("comma rejected") << "1,8" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("negative") << "-0.25" << true << -0.25;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        bool got = false;
        const double v = Numbers::parseFloat(text, &got);
        QCOMPARE(got, ok);
        if (ok)
            QCOMPARE(v, value);
        // The fallback -7 occurs nowhere in the table, so a rejected text cannot pass by returning
        // a plain 0.
        QCOMPARE(Numbers::parseFloatOr(text, -7), ok ? value : -7.0);
    }

    void bits()
    {
        std::uint8_t b = 0;
        SetBit(b, 7);
        SetBit(b, 0);
        // Bits 7 and 0 give 0x80 + 0x01 = 0x81; clearing bit 7 leaves 0x01.
        QCOMPARE(b, std::uint8_t(0x81));
        QVERIFY(TestBit(b, 7));
        QVERIFY(!TestBit(b, 3));
        ClearBit(b, 7);
        QCOMPARE(b, std::uint8_t(0x01));
        static_assert(sizeof(TKvnByteArray) == 32768);
    }
};

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
