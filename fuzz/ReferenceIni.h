#pragma once

// A plain reader of settings files for the fuzzers to compare against,
// written from the read rules alone and as simply as possible: the file is
// cut into lines first, then each line is looked at on its own.

#include <QByteArray>
#include <QByteArrayList>

#include <optional>
#include <vector>

namespace reference {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v';
}

inline QByteArray trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b).toByteArray();
}

inline bool sameName(QByteArrayView a, QByteArrayView b)
{
    return trimmed(a).toLower() == trimmed(b).toLower();
}

// Lines without their breaks: CRLF, CR and LF each end one. A UTF-8
// byte-order mark at the very start is no part of the first line.
inline QByteArrayList lines(const QByteArray &file)
{
    QByteArrayList out;
    QByteArray line;
    for (qsizetype i = file.startsWith("\xEF\xBB\xBF") ? 3 : 0; i < file.size(); ++i) {
        const char c = file[i];
        if (c == '\r' || c == '\n') {
            out << line;
            line.clear();
            if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        out << line;
    return out;
}

struct Line {
    enum Kind { Other, Header, Key } kind = Other;
    QByteArray name;   // section or key
    QByteArray lower;  // the name to compare
    QByteArray value;  // as read
};

inline Line parse(const QByteArray &raw)
{
    const QByteArray t = trimmed(raw);
    Line line;
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        line.kind = Line::Header;
        line.name = trimmed(t.mid(1, close < 0 ? -1 : close - 1));
        line.lower = line.name.toLower();
        return line;
    }
    const qsizetype eq = t.indexOf('=');
    if (t.isEmpty() || t.startsWith(';') || eq < 0)
        return line;
    line.kind = Line::Key;
    line.name = trimmed(t.left(eq));
    line.lower = line.name.toLower();
    QByteArray v = trimmed(t.mid(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    line.value = v.left(2047);
    return line;
}

// A file cut into lines and each line parsed, once.
struct File {
    QByteArrayList raw;
    std::vector<Line> lines;
};

inline File parsed(const QByteArray &bytes)
{
    File file;
    file.raw = lines(bytes);
    for (const QByteArray &raw : file.raw)
        file.lines.push_back(parse(raw));
    return file;
}

// The line that holds the key, in the first section of that name: -1 when
// there is none.
inline qsizetype keyLine(const File &file, QByteArrayView section, QByteArrayView key)
{
    const QByteArray s = trimmed(section).toLower(), k = trimmed(key).toLower();
    bool seen = false, inside = false;
    for (qsizetype i = 0; i < qsizetype(file.lines.size()); ++i) {
        const Line &line = file.lines[i];
        if (line.kind == Line::Header) {
            if (inside)
                return -1;
            inside = !seen && line.lower == s;
            seen = seen || inside;
        } else if (inside && line.kind == Line::Key && line.lower == k) {
            return i;
        }
    }
    return -1;
}

inline std::optional<QByteArray> value(const File &file, QByteArrayView section, QByteArrayView key)
{
    const qsizetype at = keyLine(file, section, key);
    if (at < 0)
        return std::nullopt;
    return file.lines[at].value;
}

// Every section and key name the file holds, in order.
inline std::vector<std::pair<QByteArray, QByteArray>> names(const File &file)
{
    std::vector<std::pair<QByteArray, QByteArray>> out;
    const QByteArray *section = nullptr;
    for (const Line &line : file.lines) {
        if (line.kind == Line::Header)
            section = &line.name;
        else if (line.kind == Line::Key && section)
            out.emplace_back(*section, line.name);
    }
    return out;
}

// What the read rules make of a value written verbatim.
inline QByteArray asRead(const QByteArray &written)
{
    return parse("k=" + written).value;
}

}  // namespace reference
