#include "IniText.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void write_data();
    void write();
    void severalEntriesAsSingleWrites_data();
    void severalEntriesAsSingleWrites();
    void writesReadBack();
};

void TestIniText::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("value");

    const QByteArray longValue(3000, 'a');
    QTest::newRow("crlf") << "[Box1]\r\nLabel=Living\r\nIP=192.168.1.10\r\n"_ba << "Box1"_ba << "IP"_ba << true << "192.168.1.10"_ba;
    QTest::newRow("lf") << "[Box1]\nLabel=a\nIP=b\n"_ba << "Box1"_ba << "IP"_ba << true << "b"_ba;
    QTest::newRow("cr only") << "[Box1]\rLabel=a\rIP=b\r"_ba << "Box1"_ba << "IP"_ba << true << "b"_ba;
    QTest::newRow("case of names") << "[bOX1]\r\nlabel=x\r\n"_ba << "Box1"_ba << "LABEL"_ba << true << "x"_ba;
    QTest::newRow("blanks around") << " \t[ Box1 ]\t \r\n \tLabel \t= x y \t\r\n"_ba << "Box1"_ba << "Label"_ba << true << "x y"_ba;
    QTest::newRow("vertical tab is a blank") << "[S]\r\nVT=\vv\v\r\n"_ba << "S"_ba << "VT"_ba << true << "v"_ba;
    QTest::newRow("names looked up are trimmed") << "[Sec One]\r\nKey One=1\r\n"_ba << " Sec One\t"_ba << "  Key One  "_ba
                                                 << true << "1"_ba;
    QTest::newRow("double quotes") << "[B]\r\nk=\"  x \"\r\n"_ba << "B"_ba << "k"_ba << true << "  x "_ba;
    QTest::newRow("single quotes") << "[B]\r\nk='x'\r\n"_ba << "B"_ba << "k"_ba << true << "x"_ba;
    QTest::newRow("one pair only") << "[B]\r\nk=\"\"x\"\"\r\n"_ba << "B"_ba << "k"_ba << true << "\"x\""_ba;
    QTest::newRow("mixed quotes stay") << "[B]\r\nk=\"x'\r\n"_ba << "B"_ba << "k"_ba << true << "\"x'"_ba;
    QTest::newRow("lone quote stays") << "[B]\r\nk=\"\r\n"_ba << "B"_ba << "k"_ba << true << "\""_ba;
    QTest::newRow("empty quotes") << "[B]\r\nk=''\r\n"_ba << "B"_ba << "k"_ba << true << ""_ba;
    QTest::newRow("empty value") << "[B]\r\nk=\r\n"_ba << "B"_ba << "k"_ba << true << ""_ba;
    QTest::newRow("equals in value") << "[B]\r\nk=a=b\r\n"_ba << "B"_ba << "k"_ba << true << "a=b"_ba;
    QTest::newRow("blank inside name") << "[B]\r\nmy key = 1\r\n"_ba << "B"_ba << "my key"_ba << true << "1"_ba;
    QTest::newRow("comment") << "[B]\r\n ;k=1\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba;
    QTest::newRow("line without equals") << "[B]\r\nk\r\nk=2\r\n"_ba << "B"_ba << "k"_ba << true << "2"_ba;
    QTest::newRow("first key wins") << "[B]\r\nk=1\r\nK=2\r\n"_ba << "B"_ba << "k"_ba << true << "1"_ba;
    QTest::newRow("first section only") << "[B]\r\nx=1\r\n[b]\r\nk=2\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba;
    QTest::newRow("later section") << "[A]\r\nk=1\r\n[B]\r\nk=2\r\n"_ba << "B"_ba << "k"_ba << true << "2"_ba;
    QTest::newRow("before first header") << "k=1\r\n[B]\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba;
    QTest::newRow("text after bracket") << "[B] junk ]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << true << "1"_ba;
    QTest::newRow("header without bracket") << "[ B \r\nk=1\r\n"_ba << "B"_ba << "k"_ba << true << "1"_ba;
    QTest::newRow("byte-order mark is text") << "\xEF\xBB\xBF[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba;
    QTest::newRow("byte-order mark, later header") << "\xEF\xBB\xBF[A]\r\n[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << true << "1"_ba;
    QTest::newRow("nul bytes") << QByteArray("[B]\r\nk=a\0b\r\n", 12) << "B"_ba << "k"_ba << true << QByteArray("a\0b", 3);
    QTest::newRow("no final break") << "[B]\r\nk=1"_ba << "B"_ba << "k"_ba << true << "1"_ba;
    QTest::newRow("missing section") << "[A]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << false << ""_ba;
    QTest::newRow("empty file") << ""_ba << "B"_ba << "k"_ba << false << ""_ba;
    QTest::newRow("2047 bytes at most") << "[B]\r\nk=" + longValue + "\r\n" << "B"_ba << "k"_ba << true << longValue.left(2047);
    QTest::newRow("quotes go before the cut") << "[B]\r\nk=\"" + longValue + "\"\r\n" << "B"_ba << "k"_ba << true << longValue.left(2047);
}

void TestIniText::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, present);
    QFETCH(QByteArray, value);

    const std::optional<QByteArray> got = IniText(file).value(section, key);
    QCOMPARE(got.has_value(), present);
    if (present)
        QCOMPARE(*got, value);
}

void TestIniText::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << ""_ba << "Box1"_ba << "Label"_ba << "x"_ba << "[Box1]\r\nLabel=x\r\n"_ba;
    QTest::newRow("key rewritten in place, its spelling kept")
        << "[box1]\n  LABEL = old \nIP=1\n"_ba << "Box1"_ba << "Label"_ba << "new"_ba << "[box1]\nLABEL=new\nIP=1\n"_ba;
    QTest::newRow("new key after the last entry, before comments and blanks")
        << "[Box1]\r\nLabel=a\r\n; note\r\n\r\n[Box2]\r\n"_ba << "Box1"_ba << "IP"_ba << "b"_ba
        << "[Box1]\r\nLabel=a\r\nIP=b\r\n; note\r\n\r\n[Box2]\r\n"_ba;
    QTest::newRow("entry without equals counts as an entry")
        << "[B]\r\njunk\r\n\r\n"_ba << "B"_ba << "k"_ba << "v"_ba << "[B]\r\njunk\r\nk=v\r\n\r\n"_ba;
    QTest::newRow("empty section: right after the header")
        << "[Box1]\r\n\r\n[Box2]\r\n"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Box1]\r\nIP=b\r\n\r\n[Box2]\r\n"_ba;
    QTest::newRow("commented key does not count")
        << "[B]\r\n;k=a\r\n"_ba << "B"_ba << "k"_ba << "b"_ba << "[B]\r\nk=b\r\n;k=a\r\n"_ba;
    QTest::newRow("header at the end without a break")
        << "[Box1]"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Box1]\r\nIP=b\r\n"_ba;
    QTest::newRow("last entry at the end without a break")
        << "[Box1]\r\nLabel=a"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Box1]\r\nLabel=a\r\nIP=b\r\n"_ba;
    QTest::newRow("new section after a final break")
        << "[Other]\r\nk=v\r\n"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Other]\r\nk=v\r\n[Box1]\r\nIP=b\r\n"_ba;
    QTest::newRow("new section, no final break")
        << "[Other]\r\nk=v"_ba << "Box1"_ba << "IP"_ba << "b"_ba << "[Other]\r\nk=v\r\n[Box1]\r\nIP=b\r\n"_ba;
    QTest::newRow("new section, no blank line added after a blank line")
        << "[Other]\r\n\r\n"_ba << "B"_ba << "k"_ba << "v"_ba << "[Other]\r\n\r\n[B]\r\nk=v\r\n"_ba;
    QTest::newRow("value verbatim")
        << "[B]\r\nk=1\r\n"_ba << "B"_ba << "k"_ba << "  \"q\" ;x "_ba << "[B]\r\nk=  \"q\" ;x \r\n"_ba;
    QTest::newRow("first of two sections")
        << "[B]\r\n[b]\r\nk=a\r\n"_ba << "B"_ba << "k"_ba << "b"_ba << "[B]\r\nk=b\r\n[b]\r\nk=a\r\n"_ba;
    QTest::newRow("cr-only line endings kept")
        << "[B]\rk=a\rIP=c\r"_ba << "B"_ba << "IP"_ba << "d"_ba << "[B]\rk=a\rIP=d\r"_ba;
    QTest::newRow("byte-order mark: header on line 1 is not one")
        << "\xEF\xBB\xBF[B]\r\nk=a\r\n"_ba << "B"_ba << "k"_ba << "b"_ba << "\xEF\xBB\xBF[B]\r\nk=a\r\n[B]\r\nk=b\r\n"_ba;
    QTest::newRow("last line without a break gets one")
        << "[S]\r\nK=old"_ba << "S"_ba << "K"_ba << "new"_ba << "[S]\r\nK=new\r\n"_ba;
    QTest::newRow("key found by its trimmed name")
        << "[S]\r\nK=old\r\n"_ba << " S "_ba << "\tK "_ba << "new"_ba << "[S]\r\nK=new\r\n"_ba;
    QTest::newRow("bytes around are untouched")
        << "; top\r\n[A]\r\nx = \xE9\xFF\r\n[B]\r\nk=a\r\n\r\n; end"_ba << "b"_ba << "K"_ba << "z"_ba
        << "; top\r\n[A]\r\nx = \xE9\xFF\r\n[B]\r\nk=z\r\n\r\n; end"_ba;
}

void TestIniText::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    QCOMPARE(IniText::withEntries(before, {{section, key, value}}), after);
}

void TestIniText::severalEntriesAsSingleWrites_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");  // of the writes below, one at a time

    QTest::newRow("new file") << ""_ba << "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba;
    QTest::newRow("keys in place, in a section, and new")
        << "; c\r\n[B]\r\nk=x\r\n\r\n[A]\r\nJ=y\r\n;end\r\n"_ba
        << "; c\r\n[B]\r\nk=3\r\n\r\n[A]\r\nJ=2\r\nk=1\r\n;end\r\n"_ba;
    QTest::newRow("keys added in write order after the last entry")
        << "[A]\r\nz=0\r\n\r\n"_ba << "[A]\r\nz=0\r\nk=1\r\nj=2\r\n\r\n[B]\r\nk=3\r\n"_ba;
    QTest::newRow("no final break: one break, then the rest")
        << "[A]\r\nz=0"_ba << "[A]\r\nz=0\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba;
    QTest::newRow("header last, no break") << "[A]"_ba << "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba;
    QTest::newRow("rewritten last line, then a new section")
        << "[A]\r\nk=0"_ba << "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n"_ba;
    QTest::newRow("names of another case") << "[b]\r\nK=x\r\n"_ba << "[b]\r\nK=3\r\n[A]\r\nk=1\r\nj=2\r\n"_ba;
}

void TestIniText::severalEntriesAsSingleWrites()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    // Sections out of order, and a key written twice in another case.
    const QList<IniText::Entry> entries = {{"A", "k", "1"}, {"B", "k", "3"}, {"A", "j", "2"}, {"a", "J", "2"}};
    QByteArray oneByOne = before;
    for (const IniText::Entry &e : entries)
        oneByOne = IniText::withEntries(oneByOne, {e});
    QCOMPARE(oneByOne, after);
    QCOMPARE(IniText::withEntries(before, entries), after);
}

void TestIniText::writesReadBack()
{
    // Whatever is written reads back (blanks and one pair of quotes aside),
    // and what was there before survives.
    QByteArray file = "; keep me\r\n[Other]\r\nk = v \r\n"_ba;
    const QList<std::pair<QByteArray, QByteArray>> entries = {
        {"Label", "Living room"}, {"IP", "192.168.1.10:8080"}, {"Name1", "&Fav"}, {"Code1", "abc"}, {"Label", "second"}};
    for (const auto &[key, value] : entries)
        file = IniText::withEntries(file, {{"Box1", key, value}});

    const IniText ini(file);
    QCOMPARE(ini.value("Box1", "Label"), std::optional<QByteArray>("second"));
    QCOMPARE(ini.value("Box1", "IP"), std::optional<QByteArray>("192.168.1.10:8080"));
    QCOMPARE(ini.value("Box1", "Code1"), std::optional<QByteArray>("abc"));
    QCOMPARE(ini.value("Other", "k"), std::optional<QByteArray>("v"));
    QVERIFY(file.startsWith("; keep me\r\n[Other]\r\nk = v \r\n[Box1]\r\n"));
}

QTEST_GUILESS_MAIN(TestIniText)
#include "tst_initext.moc"
