#include "RemoteError.h"
#include "Text8.h"
#include "settings/SettingsText.h"

#include <QTest>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void finalPeriod_data();
    void finalPeriod();
    void bytesSurviveText_data();
    void bytesSurviveText();
    void settingsTexts_data();
    void settingsTexts();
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

void TestTexts::settingsTexts_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");        // as the file holds them
    QTest::addColumn<QString>("shown");           // in the windows
    QTest::addColumn<QByteArray>("typedLinux");   // what that text, typed anew, is written as
    QTest::addColumn<QByteArray>("typedWindows"); // the same where the ANSI code page is 1252

    QTest::newRow("ASCII") << "Living"_ba << u"Living"_s << "Living"_ba << "Living"_ba;
    QTest::newRow("UTF-8") << "K\xC3\xBC" "che"_ba << u"Küche"_s << "K\xC3\xBC" "che"_ba << "K\xFC" "che"_ba;
    QTest::newRow("the code page, as the original writes it") << "K\xFC" "che"_ba << u"Küche"_s << "K\xC3\xBC" "che"_ba
                                                              << "K\xFC" "che"_ba;
    QTest::newRow("the code page's own letters at 0x80 to 0x9F") << "\x80 \x93x\x94 \x9F"_ba << u"€ “x” Ÿ"_s
                                                                 << "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC5\xB8"_ba
                                                                 << "\x80 \x93x\x94 \x9F"_ba;
    QTest::newRow("a byte it leaves undefined") << "a\x81"_ba << u"a\u0081"_s << "a\xC2\x81"_ba << "a\x81"_ba;
    // One byte that is no UTF-8 makes the whole value the code page's.
    QTest::newRow("UTF-8 and another byte") << "K\xC3\xBC" "che \xFC"_ba << u"KÃ¼che ü"_s
                                            << "K\xC3\x83\xC2\xBC" "che \xC3\xBC"_ba << "K\xC3\xBC" "che \xFC"_ba;
    QTest::newRow("a letter the code page has not") << "\xD0\x96"_ba << u"Ж"_s << "\xD0\x96"_ba << "\xD0\x96"_ba;
    // Its code page bytes would read back as another text: UTF-8 then.
    QTest::newRow("a text whose code page bytes are UTF-8") << "\xC3\x83\xC2\xBC"_ba << u"Ã¼"_s << "\xC3\x83\xC2\xBC"_ba
                                                            << "\xC3\x83\xC2\xBC"_ba;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QString(u"a\0b"_s) << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
    // clang-format on
}

void TestTexts::settingsTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QByteArray, typedLinux);
    QFETCH(QByteArray, typedWindows);

#ifdef _WIN32
    if (GetACP() != 1252)
        QSKIP(qPrintable(u"the ANSI code page here is %1, not 1252"_s.arg(GetACP())));
    const QByteArray typed = typedWindows;
#else
    const QByteArray typed = typedLinux;
#endif
    QCOMPARE(shownText(bytes), shown);
    // Left as shown, every byte stays; typed anew, it is written so.
    QCOMPARE(storedText(shown, bytes), bytes);
    QCOMPARE(storedText(shown, "other"), typed);
    QCOMPARE(shownText(typed), shown);
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
