// The golden rows of the settings file's INI rules, each stating its
// answer, checked against the remote's INI code everywhere and, on
// Windows, against the real profile functions too. Where Wine's profile
// functions answer otherwise, the row names the class and the evidence
// (file and line in Wine 8.0's source, dlls/kernel32/); under Wine those
// rows are expected failures, so a Wine row that starts to agree is seen.
#include "settings/IniText.h"
#include "support/ProfileFunctions.h"
#include "support/Wine.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The classes where Wine's answer is not the remote's.
const QString WineRewritesTheFile = u"Wine rewrites the whole file from its parse on every write (profile.c:654, "
                                    "PROFILE_Save): only the written line changing is Windows' answer "
                                    "(tests/profile.c:1112, todo_wine)"_s;
const QString WineDropsEmptyHeader = u"Wine saves no [] header (profile.c:199); on Windows [] is a section "
                                     "(tests/profile.c:162, todo_wine)"_s;
const QString WineKeysBeforeHeader = u"Wine puts keys before the first header into the [] section (profile.c:389-399); "
                                     "on Windows they are apart (tests/profile.c:162, todo_wine)"_s;
const QString WineFormFeedIsBlank = u"Wine counts 0x09 to 0x0D as blanks (profile.c:264); Windows not established"_s;
const QString WineCtrlZIsBlank = u"Wine counts Ctrl+Z as a blank, \"found on CD-ROMs\" (profile.c:266); "
                                 "Windows not established"_s;
const QString WineHeaderNeedsBracket = u"Wine's header needs a ']' (profile.c:419-423); Windows not established"_s;
const QString WineHeaderToLastBracket = u"Wine's header name runs to the last ']' (profile.c:419); "
                                        "Windows not established"_s;
const QString WineNulEndsValue = u"Wine's value ends at a NUL (profile.c:109, lstrcpynW); Windows not established"_s;
const QString WineStripsWrittenValue = u"Wine strips a written value's leading blanks (profile.c:1004); "
                                       "Windows not established"_s;
const QString WineCommentsAreKeys = u"Wine keeps every other line, ';' lines too, as a key, so a new key goes "
                                    "after them (profile.c:452-484; ';' counts only in a section's list, "
                                    "profile.c:79); Windows not established"_s;
const QString WineBareNameIsAKey = u"Wine takes a line without '=' for the key, with no value, and gives the "
                                   "default (profile.c:465, 1419); Windows not known; the settings file's rule "
                                   "is that such lines are ignored"_s;
const QString WineQuoteCut = u"Wine cuts the closing quote after the buffer's cut, so loses a real character "
                             "(profile.c:106-110)"_s;

}  // namespace

class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void read_data();
    void read();
    void write_data();
    void write();
    void severalEntriesAsSingleWrites_data();
    void severalEntriesAsSingleWrites();
    void writesReadBack();

private:
    // Under Wine: a row where Wine is known to answer otherwise says so.
    void expectWine(const QString &difference);
#ifdef _WIN32
    ProfileFunctions profile_;
#endif
    int rows_ = 0;
    int wineDiffers_ = 0;
};

void TestIniText::expectWine(const QString &difference)
{
    ++rows_;
    if (difference.isEmpty() || !runningUnderWine())
        return;
    ++wineDiffers_;
    QEXPECT_FAIL("", qPrintable(difference), Continue);
}

void TestIniText::cleanupTestCase()
{
#ifdef _WIN32
    qInfo("golden rows run through the profile functions%s: %d, Wine answers otherwise (expected) in %d",
          runningUnderWine() ? " (Wine)" : "", rows_, wineDiffers_);
#else
    qInfo("golden rows: the profile functions are Windows'; the Windows suite runs these rows through them");
#endif
}

void TestIniText::read_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("file");  // null: no file at all
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("wine");  // empty where Wine answers the same

    const QByteArray longValue(3000, 'a');
    const QByteArray value2047(2047, 'x');
    // Line ends, blanks, case.
    QTest::newRow("crlf") << "[Box1]\r\nLabel=Living\r\nIP=192.168.1.10\r\n"_ba << "Box1"_ba << "IP"_ba << true
                          << "192.168.1.10"_ba << QString();
    QTest::newRow("lf") << "[Box1]\nLabel=a\nIP=b\n"_ba << "Box1"_ba << "IP"_ba << true << "b"_ba << QString();
    QTest::newRow("cr only") << "[Box1]\rLabel=a\rIP=b\r"_ba << "Box1"_ba << "IP"_ba << true << "b"_ba << QString();
    QTest::newRow("case of names") << "[bOX1]\r\nlabel=x\r\n"_ba << "Box1"_ba << "LABEL"_ba << true << "x"_ba << QString();
    QTest::newRow("blanks around") << " \t[ Box1 ]\t \r\n \tLabel \t= x y \t\r\n"_ba << "Box1"_ba << "Label"_ba << true
                                   << "x y"_ba << QString();
    QTest::newRow("vertical tab is a blank") << "[S]\r\nVT=\vv\v\r\n"_ba << "S"_ba << "VT"_ba << true << "v"_ba << QString();
    QTest::newRow("names looked up are trimmed") << "[Sec One]\r\nKey One=1\r\n"_ba << " Sec One\t"_ba << "  Key One  "_ba
                                                 << true << "1"_ba << QString();
    QTest::newRow("form feed is no blank in a name") << "[S]\r\nK\f=v\r\n"_ba << "S"_ba << "K"_ba << false << ""_ba
                                                     << WineFormFeedIsBlank;
    QTest::newRow("form feed is no blank in a header") << "[\fS]\r\nK=v\r\n"_ba << "S"_ba << "K"_ba << false << ""_ba
                                                       << WineFormFeedIsBlank;
    QTest::newRow("Ctrl+Z is no blank in a header") << "[S\x1A]\r\nK=v\r\n"_ba << "S"_ba << "K"_ba << false << ""_ba
                                                    << WineCtrlZIsBlank;
    QTest::newRow("Ctrl+Z is no blank in a value") << "[S]\r\nK=v\x1A\r\n"_ba << "S"_ba << "K"_ba << true << "v\x1A"_ba
                                                   << WineCtrlZIsBlank;
    // Quotes.
    QTest::newRow("double quotes") << "[B]\r\nk=\"  x \"\r\n"_ba << "B"_ba << "k"_ba << true << "  x "_ba << QString();
    QTest::newRow("single quotes") << "[B]\r\nk='x'\r\n"_ba << "B"_ba << "k"_ba << true << "x"_ba << QString();
    QTest::newRow("one pair only") << "[B]\r\nk=\"\"x\"\"\r\n"_ba << "B"_ba << "k"_ba << true << "\"x\""_ba << QString();
    QTest::newRow("mixed quotes stay") << "[B]\r\nk=\"x'\r\n"_ba << "B"_ba << "k"_ba << true << "\"x'"_ba << QString();
    QTest::newRow("lone quote stays") << "[B]\r\nk=\"\r\n"_ba << "B"_ba << "k"_ba << true << "\""_ba << QString();
    QTest::newRow("empty quotes") << "[B]\r\nk=''\r\n"_ba << "B"_ba << "k"_ba << true << ""_ba << QString();
    // Values, comments, what is a key.
    QTest::newRow("empty value") << "[B]\r\nk=\r\n"_ba << "B"_ba << "k"_ba << true << ""_ba << QString();
    QTest::newRow("equals in value") << "[B]\r\nk=a=b\r\n"_ba << "B"_ba << "k"_ba << true << "a=b"_ba << QString();
    QTest::newRow("blank inside name") << "[B]\r\nmy key = 1\r\n"_ba << "B"_ba << "my key"_ba << true << "1"_ba << QString();
    QTest::newRow("comment") << "[B]\r\n ;k=1\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba << QString();
    QTest::newRow("a line without = that is the key's name")
        << "[S]\r\nK\r\nK=v\r\n"_ba << "S"_ba << "K"_ba << true << "v"_ba << WineBareNameIsAKey;
    QTest::newRow("nul bytes") << QByteArray("[B]\r\nk=a\0b\r\n", 12) << "B"_ba << "k"_ba << true << QByteArray("a\0b", 3)
                               << WineNulEndsValue;
    QTest::newRow("no final break") << "[B]\r\nk=1"_ba << "B"_ba << "k"_ba << true << "1"_ba << QString();
    // Duplicates.
    QTest::newRow("first key wins") << "[B]\r\nk=1\r\nK=2\r\n"_ba << "B"_ba << "k"_ba << true << "1"_ba << QString();
    QTest::newRow("first section only") << "[B]\r\nx=1\r\n[b]\r\nk=2\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba
                                        << QString();
    QTest::newRow("later section") << "[A]\r\nk=1\r\n[B]\r\nk=2\r\n"_ba << "B"_ba << "k"_ba << true << "2"_ba << QString();
    // Headers.
    QTest::newRow("before first header") << "k=1\r\n[B]\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba << QString();
    QTest::newRow("[] is a section, apart from keys before any header")
        << "key=before\r\n[]\r\nkey=empty\r\n"_ba << ""_ba << "key"_ba << true << "empty"_ba << WineKeysBeforeHeader;
    QTest::newRow("text after bracket") << "[B] junk ]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << true << "1"_ba
                                        << WineHeaderToLastBracket;
    QTest::newRow("[T]x]: the first bracket ends the name") << "[T]x]\r\nK=v\r\n"_ba << "T"_ba << "K"_ba << true << "v"_ba
                                                            << WineHeaderToLastBracket;
    QTest::newRow("header without bracket") << "[ B \r\nk=1\r\n"_ba << "B"_ba << "k"_ba << true << "1"_ba
                                            << WineHeaderNeedsBracket;
    // As Wine's profile functions take it (profile.c:275): Notepad's "UTF-8".
    QTest::newRow("byte-order mark before the first header") << "\xEF\xBB\xBF[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << true
                                                             << "1"_ba << QString();
    QTest::newRow("byte-order mark, blanks before the header") << "\xEF\xBB\xBF \t[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba
                                                               << true << "1"_ba << QString();
    QTest::newRow("a byte-order mark later is text") << "[A]\r\n\xEF\xBB\xBF[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << false
                                                     << ""_ba << QString();
    QTest::newRow("byte-order mark, later header") << "\xEF\xBB\xBF[A]\r\n[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << true
                                                   << "1"_ba << QString();
    // Missing.
    QTest::newRow("missing section") << "[A]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba << QString();
    QTest::newRow("missing key") << "[B]\r\nj=1\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba << QString();
    QTest::newRow("empty file") << ""_ba << "B"_ba << "k"_ba << false << ""_ba << QString();
    QTest::newRow("no file") << QByteArray() << "B"_ba << "k"_ba << false << ""_ba << QString();
    // The 2047-byte limit.
    QTest::newRow("2047 bytes at most") << "[B]\r\nk=" + longValue + "\r\n" << "B"_ba << "k"_ba << true << longValue.left(2047)
                                        << QString();
    QTest::newRow("quotes go before the cut") << "[B]\r\nk=\"" + longValue + "\"\r\n" << "B"_ba << "k"_ba << true
                                              << longValue.left(2047) << QString();
    QTest::newRow("a quoted value of exactly 2047 bytes") << "[B]\r\nQ=\"" + value2047 + "\"\r\n" << "B"_ba << "Q"_ba << true
                                                          << value2047 << WineQuoteCut;
    // clang-format on
}

void TestIniText::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, present);
    QFETCH(QByteArray, value);
    QFETCH(QString, wine);

    const QByteArray expected = present ? value : "<missing>"_ba;
    QCOMPARE(answer(IniText(file).value(section, key)), expected);
#ifdef _WIN32
    const QByteArray path = profile_.newFile(file);
    expectWine(wine);
    QCOMPARE(answer(ProfileFunctions::read(path, section, key)), expected);
#else
    Q_UNUSED(wine);
#endif
}

void TestIniText::write_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("before");  // null: no file at all
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("wine");  // empty where Wine writes the same bytes

    // A missing file, section or key.
    QTest::newRow("new file") << QByteArray() << "Box1"_ba << "Label"_ba << "x"_ba << "[Box1]\r\nLabel=x\r\n"_ba << QString();
    QTest::newRow("empty file") << ""_ba << "Box1"_ba << "Label"_ba << "x"_ba << "[Box1]\r\nLabel=x\r\n"_ba << QString();
    QTest::newRow("new section after a final break")
        << "[Other]\r\nk=v\r\n"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Other]\r\nk=v\r\n[Box1]\r\nIP=b\r\n"_ba << QString();
    QTest::newRow("new section, no final break")
        << "[Other]\r\nk=v"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Other]\r\nk=v\r\n[Box1]\r\nIP=b\r\n"_ba << QString();
    QTest::newRow("new section, no blank line added after a blank line")
        << "[Other]\r\n\r\n"_ba << "B"_ba << "k"_ba << "v"_ba << "[Other]\r\n\r\n[B]\r\nk=v\r\n"_ba << WineRewritesTheFile;
    QTest::newRow("new key after the last entry")
        << "[Box1]\r\nLabel=a\r\n[Box2]\r\n"_ba << "Box1"_ba << "IP"_ba << "b"_ba
        << "[Box1]\r\nLabel=a\r\nIP=b\r\n[Box2]\r\n"_ba << QString();
    QTest::newRow("new key in a section that ends in ; lines")
        << "[S]\r\nA=1\r\n; c\r\n[T]\r\n"_ba << "S"_ba << "N"_ba << "v"_ba << "[S]\r\nA=1\r\nN=v\r\n; c\r\n[T]\r\n"_ba
        << WineCommentsAreKeys;
    QTest::newRow("new key after the last entry, before comments and blanks")
        << "[Box1]\r\nLabel=a\r\n; note\r\n\r\n[Box2]\r\n"_ba << "Box1"_ba << "IP"_ba << "b"_ba
        << "[Box1]\r\nLabel=a\r\nIP=b\r\n; note\r\n\r\n[Box2]\r\n"_ba << WineCommentsAreKeys;
    QTest::newRow("commented key does not count")
        << "[B]\r\n;k=a\r\n"_ba << "B"_ba << "k"_ba << "b"_ba << "[B]\r\nk=b\r\n;k=a\r\n"_ba << WineCommentsAreKeys;
    QTest::newRow("entry without equals counts as an entry")
        << "[B]\r\njunk\r\n\r\n"_ba << "B"_ba << "k"_ba << "v"_ba << "[B]\r\njunk\r\nk=v\r\n\r\n"_ba << WineRewritesTheFile;
    QTest::newRow("empty section: right after the header")
        << "[Box1]\r\n\r\n[Box2]\r\n"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Box1]\r\nIP=b\r\n\r\n[Box2]\r\n"_ba
        << WineRewritesTheFile;
    QTest::newRow("header at the end without a break")
        << "[Box1]"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Box1]\r\nIP=b\r\n"_ba << QString();
    QTest::newRow("last entry at the end without a break")
        << "[Box1]\r\nLabel=a"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Box1]\r\nLabel=a\r\nIP=b\r\n"_ba << QString();
    QTest::newRow("first of two sections")
        << "[B]\r\n[b]\r\nk=a\r\n"_ba << "B"_ba << "k"_ba << "b"_ba << "[B]\r\nk=b\r\n[b]\r\nk=a\r\n"_ba << QString();
    QTest::newRow("an empty [] header stays")
        << "[A]\r\nK=a\r\n[]\r\nK=e\r\n"_ba << "A"_ba << "N"_ba << "n"_ba << "[A]\r\nK=a\r\nN=n\r\n[]\r\nK=e\r\n"_ba
        << WineDropsEmptyHeader;
    // An existing key: its line, and only its line, changes.
    QTest::newRow("key rewritten in place, its spelling kept")
        << "[box1]\n  LABEL = old \nIP=1\n"_ba << "Box1"_ba << "Label"_ba << "new"_ba << "[box1]\nLABEL=new\nIP=1\n"_ba
        << WineRewritesTheFile;
    QTest::newRow("only the written line changes")
        << "[Box1]\r\nLabel = Old\r\n[Other]\nlf=1\n[More]\rcr=2\r"_ba << "Box1"_ba << "Label"_ba << "New"_ba
        << "[Box1]\r\nLabel=New\r\n[Other]\nlf=1\n[More]\rcr=2\r"_ba << WineRewritesTheFile;
    QTest::newRow("cr-only line endings kept")
        << "[B]\rk=a\rIP=c\r"_ba << "B"_ba << "IP"_ba << "d"_ba << "[B]\rk=a\rIP=d\r"_ba << WineRewritesTheFile;
    QTest::newRow("last line without a break gets one")
        << "[S]\r\nK=old"_ba << "S"_ba << "K"_ba << "new"_ba << "[S]\r\nK=new\r\n"_ba << QString();
    QTest::newRow("key found by its trimmed name")
        << "[S]\r\nK=old\r\n"_ba << " S "_ba << "\tK "_ba << "new"_ba << "[S]\r\nK=new\r\n"_ba << QString();
    QTest::newRow("bytes around are untouched")
        << "; top\r\n[A]\r\nx = \xE9\xFF\r\n[B]\r\nk=a\r\n\r\n; end"_ba << "b"_ba << "K"_ba << "z"_ba
        << "; top\r\n[A]\r\nx = \xE9\xFF\r\n[B]\r\nk=z\r\n\r\n; end"_ba << WineRewritesTheFile;
    QTest::newRow("byte-order mark kept, the header after it found")
        << "\xEF\xBB\xBF[B]\r\nk=a\r\n"_ba << "B"_ba << "k"_ba << "b"_ba << "\xEF\xBB\xBF[B]\r\nk=b\r\n"_ba << QString();
    QTest::newRow("byte-order mark alone: the new section right after it")
        << "\xEF\xBB\xBF"_ba << "B"_ba << "k"_ba << "v"_ba << "\xEF\xBB\xBF[B]\r\nk=v\r\n"_ba << QString();
    // Lines added end as the file's own do: LF in a file written on Linux.
    QTest::newRow("LF file: a new key ends in LF")
        << "[B]\nk=1\n"_ba << "B"_ba << "j"_ba << "2"_ba << "[B]\nk=1\nj=2\n"_ba << WineRewritesTheFile;
    QTest::newRow("LF file: a new section, no final break")
        << "[A]\nk=1"_ba << "B"_ba << "k"_ba << "v"_ba << "[A]\nk=1\n[B]\nk=v\n"_ba << WineRewritesTheFile;
    QTest::newRow("LF file: a rewritten last line gets an LF")
        << "[S]\nK=old"_ba << "S"_ba << "K"_ba << "new"_ba << "[S]\nK=new\n"_ba << WineRewritesTheFile;
    QTest::newRow("a new section ends as the file's first line")
        << "[A]\r\nk=1\n"_ba << "B"_ba << "k"_ba << "v"_ba << "[A]\r\nk=1\n[B]\r\nk=v\r\n"_ba << WineRewritesTheFile;
    QTest::newRow("a new key ends as the line before it: never a CR before an LF")
        << "[A]\rk=1\n\n[B]\r"_ba << "A"_ba << "j"_ba << "2"_ba << "[A]\rk=1\nj=2\n\n[B]\r"_ba << WineRewritesTheFile;
    QTest::newRow("a new key after a lone CR ends in a lone CR")
        << "[A]\nk=1\r[B]\n"_ba << "A"_ba << "j"_ba << "2"_ba << "[A]\nk=1\rj=2\r[B]\n"_ba << WineRewritesTheFile;
    QTest::newRow("CR file: a new section ends in CR")
        << "[A]\rk=1\r"_ba << "B"_ba << "k"_ba << "v"_ba << "[A]\rk=1\r[B]\rk=v\r"_ba << WineRewritesTheFile;
    // The value as given.
    QTest::newRow("value verbatim, leading blanks too")
        << "[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << "  \"q\" ;x "_ba << "[B]\r\nk=  \"q\" ;x \r\n"_ba
        << WineStripsWrittenValue;
    // clang-format on
}

void TestIniText::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    QFETCH(QString, wine);

    QCOMPARE(IniText(before).withEntries({{section, key, value}}), after);
#ifdef _WIN32
    const QByteArray path = profile_.newFile(before);
    QVERIFY(ProfileFunctions::write(path, section, key, value));
    expectWine(wine);
    QCOMPARE(ProfileFunctions::bytes(path), after);
#else
    Q_UNUSED(wine);
#endif
}

void TestIniText::severalEntriesAsSingleWrites_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");  // of the writes below, one at a time
    QTest::addColumn<QString>("wine");

    QTest::newRow("new file") << ""_ba << "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba << QString();
    QTest::newRow("keys in place, in a section, and new")
        << "; c\r\n[B]\r\nk=x\r\n\r\n[A]\r\nJ=y\r\n;end\r\n"_ba
        << "; c\r\n[B]\r\nk=3\r\n\r\n[A]\r\nJ=2\r\nk=1\r\n;end\r\n"_ba << WineCommentsAreKeys;
    QTest::newRow("keys added in write order after the last entry")
        << "[A]\r\nz=0\r\n\r\n"_ba << "[A]\r\nz=0\r\nk=1\r\nj=2\r\n\r\n[B]\r\nk=3\r\n"_ba << WineRewritesTheFile;
    QTest::newRow("no final break: one break, then the rest")
        << "[A]\r\nz=0"_ba << "[A]\r\nz=0\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba << QString();
    QTest::newRow("header last, no break") << "[A]"_ba << "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba << QString();
    QTest::newRow("rewritten last line, then a new section")
        << "[A]\r\nk=0"_ba << "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba << QString();
    QTest::newRow("names of another case") << "[b]\r\nK=x\r\n"_ba << "[b]\r\nK=3\r\n[A]\r\nk=1\r\nj=2\r\n"_ba << QString();
    // clang-format on
}

void TestIniText::severalEntriesAsSingleWrites()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, wine);

    // Sections out of order, and a key written twice in another case.
    const QList<IniText::Entry> entries = {{"A", "k", "1"}, {"B", "k", "3"}, {"A", "j", "2"}, {"a", "J", "2"}};
    QByteArray oneByOne = before;
    for (const IniText::Entry &e : entries)
        oneByOne = IniText(oneByOne).withEntries({e});
    QCOMPARE(oneByOne, after);
    QCOMPARE(IniText(before).withEntries(entries), after);
#ifdef _WIN32
    const QByteArray path = profile_.newFile(before);
    for (const IniText::Entry &e : entries)
        QVERIFY(ProfileFunctions::write(path, e.section, e.key, e.value));
    expectWine(wine);
    QCOMPARE(ProfileFunctions::bytes(path), after);
#else
    Q_UNUSED(wine);
#endif
}

void TestIniText::writesReadBack()
{
    // Whatever is written reads back (blanks and one pair of quotes aside),
    // and what was there before survives.
    QByteArray file = "; keep me\r\n[Other]\r\nk = v \r\n"_ba;
    const QList<std::pair<QByteArray, QByteArray>> entries = {{"Label", "Living room"},
                                                              {"IP", "192.168.1.10:8080"},
                                                              {"Name1", "&Fav"},
                                                              {"Code1", "abc"},
                                                              {"Label", "second"}};
    for (const auto &[key, value] : entries)
        file = IniText(file).withEntries({{"Box1", key, value}});

    const IniText ini(file);
    QCOMPARE(ini.value("Box1", "Label"), std::optional<QByteArray>("second"));
    QCOMPARE(ini.value("Box1", "IP"), std::optional<QByteArray>("192.168.1.10:8080"));
    QCOMPARE(ini.value("Box1", "Code1"), std::optional<QByteArray>("abc"));
    QCOMPARE(ini.value("Other", "k"), std::optional<QByteArray>("v"));
    QVERIFY(file.startsWith("; keep me\r\n[Other]\r\nk = v \r\n[Box1]\r\n"));
}

QTEST_GUILESS_MAIN(TestIniText)
#include "tst_initext.moc"
