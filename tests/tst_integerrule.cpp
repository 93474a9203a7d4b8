/*
 * Checks how parseInteger() and integerOrZero() read text as a signed 32-bit number. A row gives
 * the text, whether it is a valid number and the value expected, and parse() puts that text
 * through both functions. Refused rows carry the value 0, because integerOrZero() has to turn them
 * into 0.
 */
#include "IntegerRule.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestIntegerRule : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestIntegerRule::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << "352"_ba << true << 352;
    QTest::newRow("zero") << "0"_ba << true << 0;
    QTest::newRow("negative") << "-5"_ba << true << -5;
    QTest::newRow("plus") << "+7"_ba << true << 7;
    QTest::newRow("leading zeros") << "0000000000012"_ba << true << 12;
    QTest::newRow("leading blanks") << "   12"_ba << true << 12;
    QTest::newRow("largest") << "2147483647"_ba << true << 2147483647;
    // The literal 2147483648 does not fit in an int, so the smallest int is built as -2147483647 -
    // 1.
    QTest::newRow("smallest") << "-2147483648"_ba << true << int(-2147483647 - 1);
    QTest::newRow("0x") << "0x1A"_ba << true << 26;
    QTest::newRow("0X") << "0X1a"_ba << true << 26;
    QTest::newRow("dollar") << "$1a"_ba << true << 26;
    QTest::newRow("x") << "x1A"_ba << true << 26;
    QTest::newRow("X") << "X1A"_ba << true << 26;
    // Hex digits fill the 32 bits as they stand, sign bit included: FFFFFFFF is -1, not
    // 4294967295.
    QTest::newRow("hex all ones") << "$FFFFFFFF"_ba << true << -1;
    QTest::newRow("hex sign bit") << "0x80000000"_ba << true << int(-2147483647 - 1);
    QTest::newRow("hex leading zeros") << "$000000001F90"_ba << true << 8080;
    QTest::newRow("hex after blanks") << "  $10"_ba << true << 16;

    QTest::newRow("empty") << ""_ba << false << 0;
    QTest::newRow("blanks only") << "   "_ba << false << 0;
    QTest::newRow("letters") << "abc"_ba << false << 0;
    QTest::newRow("trailing blank") << "12 "_ba << false << 0;
    QTest::newRow("tab before") << "\t12"_ba << false << 0;
    QTest::newRow("too large") << "2147483648"_ba << false << 0;
    QTest::newRow("too small") << "-2147483649"_ba << false << 0;
    // 2 to the power of 32: cut to 32 bits it would be 0, so a range check made after the cut
    // would miss it.
    QTest::newRow("33 bits") << "4294967296"_ba << false << 0;
    QTest::newRow("hex too wide") << "$100000000"_ba << false << 0;
    QTest::newRow("sign alone") << "-"_ba << false << 0;
    QTest::newRow("dollar alone") << "$"_ba << false << 0;
    QTest::newRow("0x alone") << "0x"_ba << false << 0;
    QTest::newRow("signed hex") << "-$10"_ba << false << 0;
    QTest::newRow("bad hex digit") << "$1G"_ba << false << 0;
    QTest::newRow("two signs") << "+-1"_ba << false << 0;
    QTest::newRow("decimal point") << "1.5"_ba << false << 0;
    QTest::newRow("blank after sign") << "- 1"_ba << false << 0;
}

void TestIntegerRule::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    const std::optional<qint32> got = parseInteger(text);
    // The value alone cannot tell "0" from refused text, as both give 0, so validity is compared
    // separately.
    QCOMPARE(got.has_value(), valid);
    QCOMPARE(integerOrZero(text), value);
}

QTEST_GUILESS_MAIN(TestIntegerRule)
#include "tst_integerrule.moc"
