// A save of the settings store over a file another writer changed since
// memory last read it (or did not), against a model of the file it must
// leave, written from the rules alone: every line keeps its own end; a
// key's line in the first section of its name is rewritten as the file's
// name "=" the value (a line that is that already stays as it is); a new
// key goes after its section's last entry (a line that is neither blank
// nor a comment), ending as the line before it; a new section goes at the
// end, its lines ending as the file's first line does (CRLF where none
// ends); where the file is as memory saw it, all twenty keys are written,
// else only the user's. The bytes must be the model's, and memory must
// hold what the file's reader reads of each text key.
#include "ReferenceIni.h"
#include "RemoteError.h"
#include "settings/RemoteSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// The twenty keys, as the settings file's format lists them.
struct Name {
    const char *section;
    const char *key;
};
constexpr Name Keys[20] = {{"Box1", "Label"},    {"Box1", "IP"},       {"Box2", "Label"},    {"Box2", "IP"},
                           {"Box3", "Label"},    {"Box3", "IP"},       {"Box4", "Label"},    {"Box4", "IP"},
                           {"Buttons", "Name1"}, {"Buttons", "Code1"}, {"Buttons", "Name2"}, {"Buttons", "Code2"},
                           {"Buttons", "Name3"}, {"Buttons", "Code3"}, {"Buttons", "Name4"}, {"Buttons", "Code4"},
                           {"Buttons", "Name5"}, {"Buttons", "Code5"}, {"Buttons", "Name6"}, {"Buttons", "Code6"}};

struct Line {
    QByteArray text, end;
};

struct Model {
    QByteArray mark;  // a UTF-8 byte-order mark, no part of any line
    std::vector<Line> lines;

    explicit Model(const QByteArray &file)
    {
        qsizetype i = file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        mark = file.left(i);
        for (Line line; i <= file.size(); ++i) {
            const bool crlf = i + 1 < file.size() && file[i] == '\r' && file[i + 1] == '\n';
            if (i == file.size() || file[i] == '\r' || file[i] == '\n') {
                line.end = i == file.size() ? "" : crlf ? "\r\n" : file.mid(i, 1);
                if (i < file.size() || !line.text.isEmpty())
                    lines.push_back(line);
                line = Line();
                i += crlf;
            } else {
                line.text += file[i];
            }
        }
    }
    QByteArray firstEnd() const { return lines.empty() || lines[0].end.isEmpty() ? "\r\n" : lines[0].end; }
    QByteArray endAfter(size_t i) const { return lines[i].end.isEmpty() ? firstEnd() : lines[i].end; }

    void write(const QByteArray &section, const QByteArray &key, const QByteArray &value)
    {
        size_t s = 0;
        while (s < lines.size() && !isHeader(s, section))
            ++s;
        if (s == lines.size()) {
            if (!lines.empty() && lines.back().end.isEmpty())
                lines.back().end = firstEnd();
            const QByteArray end = firstEnd();
            lines.push_back({"[" + section + "]", end});
            lines.push_back({key + "=" + value, end});
            return;
        }
        size_t last = s;
        for (size_t i = s + 1; i < lines.size() && reference::parse(lines[i].text).kind != reference::Line::Header;
             ++i) {
            const reference::Line l = reference::parse(lines[i].text);
            if (l.kind == reference::Line::Key && reference::sameName(l.name, key)) {
                // A line that would read the same bytes stays as it is.
                const QByteArray text = l.name + "=" + value;
                if (lines[i].text != text)
                    lines[i] = {text, endAfter(i)};
                return;
            }
            // An entry, with or without "=" (Windows keeps a key without
            // a value); blank lines and comments are none.
            const QByteArray t = reference::trimmed(lines[i].text);
            if (!t.isEmpty() && !t.startsWith(';'))
                last = i;
        }
        lines[last].end = endAfter(last);
        lines.insert(lines.begin() + qsizetype(last) + 1, Line{key + "=" + value, lines[last].end});
    }
    bool isHeader(size_t i, const QByteArray &name) const
    {
        const reference::Line l = reference::parse(lines[i].text);
        return l.kind == reference::Line::Header && reference::sameName(l.name, name);
    }
    QByteArray bytes() const
    {
        QByteArray out = mark;
        for (const Line &l : lines)
            out += l.text + l.end;
        return out;
    }
};

// A value as typed that reads back as itself: no blanks around it, no
// quotes, no line break (the dialog makes them blanks), not past what a
// read takes. A NUL may be there, as a damaged file gives it.
QByteArray typedValue(const QByteArray &v)
{
    QByteArray out;
    for (const char c : v) {
        if (!QByteArrayView(" \t\v\r\n\"'").contains(c))
            out += c;
    }
    return out.left(200);
}

QString filePath()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/vxmodel-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/vxmodel-XXXXXX"));
    return dir.filePath(QStringLiteral("remote.ini"));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The file memory read, the file now (the same where empty), the
    // twenty typed values, the keys the user changed (a bit each), each
    // after a 0xFF byte.
    const QByteArrayList parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\xFF');
    const QByteArray seen = parts.value(0);
    const QByteArray now = parts.value(1).isEmpty() ? seen : parts.value(1);
    KeyTexts typed;
    for (int i = 0; i < 20; ++i)
        typed[size_t(i)] = typedValue(parts.value(i + 2));
    const QByteArray bits = parts.value(22) + QByteArray(3, '\0');
    KeySet changed;
    for (int i = 0; i < 20; ++i)
        changed.set(size_t(i), bits[i / 8] & (1 << (i % 8)));

    const QString path = filePath();
    writeFile(path, seen);
    RemoteSettings settings{SettingsFile(path)};
    if (settings.readAgain(OnBusy::Fail) != RemoteSettings::Reading::Changed)
        std::abort();
    writeFile(path, now);
    // A typed NUL refuses the save; one the user did not type keeps its line.
    bool refused = false;
    for (int i = 0; i < 20; ++i)
        refused = refused || (changed[size_t(i)] && typed[size_t(i)].contains('\0'));
    try {
        if (!settings.save(typed, OnBusy::Fail, changed))
            std::abort();
        if (refused)
            std::abort();
    } catch (const RemoteError &) {
        if (!refused)
            std::abort();
    }

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray saved = f.readAll();
    Model model(now);
    for (int i = 0; !refused && i < 20; ++i) {
        if ((now == seen || changed[size_t(i)]) && !typed[size_t(i)].contains('\0'))
            model.write(Keys[i].section, Keys[i].key, typed[size_t(i)]);
    }
    if (saved != model.bytes())
        std::abort();
    if (refused)
        return 0;

    // Memory holds what the file reads of every text key.
    const reference::File file = reference::parsed(saved);
    for (int n = 1; n <= 4; ++n) {
        const QByteArray box = "Box" + QByteArray::number(n);
        if (settings.box(n).label != reference::value(file, box, "Label").value_or(QByteArray())
            || settings.box(n).address != reference::value(file, box, "IP").value_or(QByteArray()))
            std::abort();
    }
    for (int n = 1; n <= 6; ++n) {
        if (settings.userButton(n).name
            != reference::value(file, "Buttons", "Name" + QByteArray::number(n)).value_or(""))
            std::abort();
    }
    return 0;
}
