#include "RemoteError.h"
#include "Text8.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void finalPeriod_data();
    void finalPeriod();
    void bytesSurviveText_data();
    void bytesSurviveText();
};

void TestTexts::finalPeriod_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << u"Connection Failed"_s << u"Connection Failed."_s;
    QTest::newRow("socket error") << u"10054:Connection reset by peer"_s << u"10054:Connection reset by peer."_s;
    QTest::newRow("digit") << u"Code 5"_s << u"Code 5."_s;
    QTest::newRow("slash sorts after") << u"a/"_s << u"a/."_s;
    QTest::newRow("quote sorts before") << u"'abc' is not valid'"_s << u"'abc' is not valid'"_s;
    QTest::newRow("period") << u"Done."_s << u"Done."_s;
    QTest::newRow("exclamation") << u"Done!"_s << u"Done!"_s;
    QTest::newRow("blank") << u"Done "_s << u"Done "_s;
    QTest::newRow("minus") << u"a-"_s << u"a-"_s;
    QTest::newRow("comma") << u"a,"_s << u"a,"_s;
    QTest::newRow("non-ASCII letter") << u"Fehler ü"_s << u"Fehler ü."_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestTexts::finalPeriod()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(withFinalPeriod(message), shown);
}

void TestTexts::bytesSurviveText_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << "Living room"_ba << u"Living room"_s;
    QTest::newRow("utf-8") << "K\xC3\xBC" "che \xE2\x80\x93 TV"_ba << u"Küche – TV"_s;
    QTest::newRow("astral") << "\xF0\x9F\x93\xBA"_ba << u"📺"_s;
    QTest::newRow("latin-1 byte") << "K\xFC" "che"_ba << QString();
    QTest::newRow("truncated sequence") << "a\xE2\x80"_ba << QString();
    QTest::newRow("overlong") << "\xC0\xAF"_ba << QString();
    QTest::newRow("encoded surrogate") << "\xED\xA0\x80"_ba << QString();
    QTest::newRow("invalid after astral") << "\xF0\x9F\x93\xBA\xFF"_ba << QString();
    // clang-format on
}

void TestTexts::bytesSurviveText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    const QString decoded = textFromBytes(bytes);
    if (!text.isNull())
        QCOMPARE(decoded, text);
    QCOMPARE(bytesFromText(decoded), bytes);
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
