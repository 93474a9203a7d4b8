// The remote's INI code against the Windows profile functions, on generated
// settings files: every read compared, and after every write the value
// read back by both sides (the other lines' bytes are not compared: Wine
// rewrites the whole file). The files keep to what Wine and Windows are
// known to share: no NUL, form feed, Ctrl+Z or byte-order mark, no
// unclosed or doubled brackets, no line without "=" that could be a name,
// printable ASCII only. VX_INI_CASES sets the number of cases (default
// 300), VX_INI_SEED the seed. A difference fails with a minimal
// reproduction. Windows only.
#include "settings/IniText.h"
#include "support/ProfileFunctions.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

#ifdef _WIN32
namespace {

struct Op {
    bool write = false;
    QByteArray section;
    QByteArray key;
    QByteArray value;  // written
};

struct Case {
    QList<QByteArray> lines;  // each with its line break, if any
    QList<Op> ops;

    QByteArray file() const { return lines.join(); }
};

class Generator
{
public:
    explicit Generator(quint32 seed) : random_(seed) {}

    Case next()
    {
        Case c;
        const int lines = pick(13);
        for (int i = 0; i < lines; ++i)
            c.lines << line() + lineBreak(i == lines - 1);
        const int ops = 1 + pick(6);
        for (int i = 0; i < ops; ++i) {
            Op op;
            op.write = pick(10) < 3;
            op.section = blanks() + spelled(pickFrom(Sections)) + blanks();
            op.key = blanks() + spelled(pickFrom(Keys)) + blanks();
            if (op.write)
                op.value = value();
            c.ops << op;
        }
        return c;
    }

private:
    static constexpr const char *Sections[] = {"Box1", "Box2", "Buttons", "Other", "S"};
    static constexpr const char *Keys[] = {"Label", "IP", "Name1", "Code1", "K"};

    int pick(int n) { return int(random_.bounded(n)); }
    template <std::size_t N>
    QByteArray pickFrom(const char *const (&names)[N])
    {
        return names[pick(int(N))];
    }

    // A name in any mix of upper and lower case.
    QByteArray spelled(QByteArray name)
    {
        for (char &c : name) {
            if (pick(3) == 0)
                c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        return name;
    }

    QByteArray blanks()
    {
        static const char kinds[] = {' ', '\t'};
        QByteArray out;
        for (int n = pick(4) == 0 ? 1 + pick(2) : 0; n > 0; --n)
            out += kinds[pick(2)];
        return out;
    }

    QByteArray text(int length)
    {
        QByteArray out;
        for (int i = 0; i < length; ++i)
            out += char(pick(8) == 0 ? '\t' : 0x20 + pick(0x5F));  // printable ASCII and tab
        return out;
    }

    QByteArray value()
    {
        if (pick(20) == 0)
            return QByteArray(100 + pick(3000), 'v');  // past the 2047-byte cut, unquoted
        const QByteArray v = text(pick(12));
        switch (pick(6)) {
        case 0: return '"' + v + '"';
        case 1: return '\'' + v + '\'';
        default: return v;
        }
    }

    QByteArray line()
    {
        switch (pick(10)) {
        case 0:
        case 1:
        case 2: return blanks() + '[' + blanks() + spelled(pickFrom(Sections)) + blanks() + ']' + blanks();
        case 3: return blanks() + ';' + text(pick(10)).replace('\t', ' ');  // a comment
        case 4: return blanks();                                            // a blank line
        default: return blanks() + spelled(pickFrom(Keys)) + blanks() + '=' + blanks() + value() + blanks();
        }
    }

    QByteArray lineBreak(bool last)
    {
        if (last && pick(3) == 0)
            return QByteArray();
        static const char *const breaks[] = {"\r\n", "\n", "\r"};
        return breaks[pick(3)];
    }

    QRandomGenerator random_;
};

QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += '\\' + QByteArray(1, c);
        else
            out += c;
    }
    return '"' + out + '"';
}

// Runs the case on both sides; the first difference, or an empty string.
QByteArray firstDifference(ProfileFunctions &profile, const Case &c, int *reads, int *writes)
{
    QByteArray ours = c.file();
    const QByteArray theirs = profile.newFile(ours);
    for (qsizetype i = 0; i < c.ops.size(); ++i) {
        const Op &op = c.ops[i];
        if (op.write) {
            ++*writes;
            ours = IniText(ours).withEntries({{op.section, op.key, op.value}});
            if (!ProfileFunctions::write(theirs, op.section, op.key, op.value))
                return "op " + QByteArray::number(i) + ": the profile functions refused the write";
        } else {
            ++*reads;
        }
        const QByteArray mine = answer(IniText(ours).value(op.section, op.key));
        const QByteArray real = answer(ProfileFunctions::read(theirs, op.section, op.key));
        if (mine != real)
            return "op " + QByteArray::number(i) + ": ours " + escaped(mine) + ", the profile functions "
                   + escaped(real);
    }
    return {};
}

// Fewer lines and operations, as long as the difference stays.
Case shrunk(ProfileFunctions &profile, Case c)
{
    int unused = 0;
    for (bool smaller = true; smaller;) {
        smaller = false;
        for (qsizetype i = 0; i < c.lines.size() + c.ops.size(); ++i) {
            Case fewer = c;
            if (i < c.lines.size())
                fewer.lines.removeAt(i);
            else
                fewer.ops.removeAt(i - c.lines.size());
            if (!fewer.ops.isEmpty() && !firstDifference(profile, fewer, &unused, &unused).isEmpty()) {
                c = fewer;
                smaller = true;
                break;
            }
        }
    }
    return c;
}

QByteArray reproduction(const Case &c, const QByteArray &difference)
{
    QByteArray out = "file " + escaped(c.file()) + "\n";
    for (const Op &op : c.ops) {
        out += op.write ? "write [" + op.section + "] " + escaped(op.key) + " = " + escaped(op.value)
                        : "read [" + op.section + "] " + escaped(op.key);
        out += "\n";
    }
    return out + difference;
}

int environmentNumber(const char *name, int otherwise)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok ? n : otherwise;
}

}  // namespace
#endif

class TestIniProfile : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithTheProfileFunctions();
};

void TestIniProfile::agreesWithTheProfileFunctions()
{
#ifndef _WIN32
    QSKIP("the profile functions are Windows'; the Windows suite runs this under Wine");
#else
    const int cases = environmentNumber("VX_INI_CASES", 300);
    const quint32 seed = quint32(environmentNumber("VX_INI_SEED", 20261222));
    ProfileFunctions profile;
    Generator generator(seed);
    int reads = 0, writes = 0;
    for (int n = 0; n < cases; ++n) {
        const Case c = generator.next();
        const QByteArray difference = firstDifference(profile, c, &reads, &writes);
        if (!difference.isEmpty()) {
            const Case small = shrunk(profile, c);
            int unused = 0;
            QFAIL(qPrintable(
                u"case %1 of seed %2 differs; smallest reproduction:\n"_s.arg(n).arg(seed)
                + QString::fromLatin1(reproduction(small, firstDifference(profile, small, &unused, &unused)))));
        }
    }
    qInfo("%d generated files (seed %u): %d reads and %d writes, each read back, agree with the profile functions",
          cases, seed, reads, writes);
#endif
}

QTEST_GUILESS_MAIN(TestIniProfile)
#include "tst_iniprofile.moc"
