#include "IniText.h"

#include <cstring>

namespace {

struct Line {
    qsizetype begin;
    qsizetype end;   // before the line break
    qsizetype next;  // start of the next line
};

// Where the line whose break starts at end goes on: past CRLF, CR or LF.
qsizetype afterLineBreak(const char *data, qsizetype size, qsizetype end)
{
    if (end >= size)
        return end;
    return end + ((data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1);
}

// Walks the lines of bytes [0, limit) front to back. The next CR and the
// next LF are each found with memchr and remembered until passed, so the
// range is read once whatever its line endings (a CR-only file has no LF
// to find, and is not searched for one again at every line).
class LineScanner
{
public:
    LineScanner(const QByteArray &bytes, qsizetype limit) : data_(bytes.constData()), size_(limit) {}

    Line at(qsizetype pos)
    {
        const qsizetype end = qMin(next('\r', nextCR_, pos), next('\n', nextLF_, pos));
        return {pos, end, afterLineBreak(data_, size_, end)};
    }

private:
    qsizetype next(char c, qsizetype &cached, qsizetype from)
    {
        if (cached < from) {
            const void *hit = std::memchr(data_ + from, c, size_t(size_ - from));
            cached = hit ? static_cast<const char *>(hit) - data_ : size_;
        }
        return cached;
    }

    const char *data_;
    qsizetype size_;
    qsizetype nextCR_ = -1;
    qsizetype nextLF_ = -1;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

void trim(const char *data, qsizetype &begin, qsizetype &end)
{
    while (begin < end && isBlank(data[begin]))
        ++begin;
    while (end > begin && isBlank(data[end - 1]))
        --end;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

QByteArray entry(QByteArrayView key, QByteArrayView value)
{
    QByteArray text;
    text.reserve(key.size() + value.size() + 1);
    text.append(key).append('=').append(value);
    return text;
}

}  // namespace

IniText::IniText(const QByteArray &bytes) : bytes_(bytes) {}

bool IniText::readNextSection() const
{
    // Headers are found by their "[" alone: it opens a header only where
    // nothing but blanks stands before it on its line, so all other lines
    // are passed over at memchr speed.
    const char *data = bytes_.constData();
    const qsizetype size = bytes_.size();
    while (readUpTo_ < size) {
        const void *hit = std::memchr(data + readUpTo_, '[', size_t(size - readUpTo_));
        if (!hit) {
            readUpTo_ = size;
            return false;
        }
        const qsizetype bracket = static_cast<const char *>(hit) - data;
        qsizetype lineBegin = bracket;
        while (lineBegin > 0 && isBlank(data[lineBegin - 1]))
            --lineBegin;
        readUpTo_ = bracket + 1;
        if (lineBegin > 0 && data[lineBegin - 1] != '\r' && data[lineBegin - 1] != '\n')
            continue;

        // The header line ends at its own line break: look no further.
        qsizetype lineEnd = bracket;
        while (lineEnd < size && data[lineEnd] != '\r' && data[lineEnd] != '\n')
            ++lineEnd;
        qsizetype nameBegin = bracket + 1, nameEnd = nameBegin;
        while (nameEnd < lineEnd && data[nameEnd] != ']')
            ++nameEnd;
        trim(data, nameBegin, nameEnd);
        if (!sections_.empty())
            sections_.back().bodyEnd = lineBegin;
        readUpTo_ = afterLineBreak(data, size, lineEnd);
        sections_.push_back({{nameBegin, nameEnd}, readUpTo_, size});
        return true;
    }
    return false;
}

QByteArrayView IniText::view(Span s) const
{
    return QByteArrayView(bytes_.constData() + s.begin, s.end - s.begin);
}

const IniText::Section *IniText::findSection(QByteArrayView name) const
{
    if (lastIndex_ == -2 || lastName_ != name) {
        lastName_ = name.toByteArray();
        lastIndex_ = -1;
        for (qsizetype i = 0; lastIndex_ < 0; ++i) {
            if (i == qsizetype(sections_.size()) && !readNextSection())
                break;
            if (sameName(view(sections_[i].name), name))
                lastIndex_ = i;
        }
        // The section ends where the next one starts: read up to there.
        if (lastIndex_ >= 0 && lastIndex_ + 1 == qsizetype(sections_.size()))
            readNextSection();
    }
    return lastIndex_ >= 0 ? &sections_[lastIndex_] : nullptr;
}

IniText::KeySearch IniText::findKey(const Section &section, QByteArrayView key) const
{
    KeySearch result;
    const char *data = bytes_.constData();
    LineScanner lines(bytes_, section.bodyEnd);
    for (qsizetype pos = section.bodyBegin; pos < section.bodyEnd;) {
        const Line line = lines.at(pos);
        pos = line.next;
        qsizetype b = line.begin, e = line.end;
        trim(data, b, e);
        if (b == e || data[b] == ';')
            continue;
        result.lastEntryNext = line.next;
        qsizetype eq = b;
        while (eq < e && data[eq] != '=')
            ++eq;
        if (eq == e)
            continue;
        qsizetype nameEnd = eq;
        trim(data, b, nameEnd);
        if (sameName(view({b, nameEnd}), key)) {
            qsizetype vb = eq + 1, ve = e;
            trim(data, vb, ve);
            result.found = KeyLine{{line.begin, line.end}, {b, nameEnd}, {vb, ve}};
            return result;
        }
    }
    return result;
}

std::optional<QByteArray> IniText::value(QByteArrayView section, QByteArrayView key) const
{
    const Section *s = findSection(section);
    if (!s)
        return std::nullopt;
    const KeySearch search = findKey(*s, key);
    if (!search.found)
        return std::nullopt;
    QByteArrayView v = view(search.found->value);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return v.first(qMin(v.size(), MaxValueLength)).toByteArray();
}

IniText::Edit IniText::editFor(QByteArrayView section, QByteArrayView key, QByteArrayView value) const
{
    const qsizetype size = bytes_.size();
    const Section *s = findSection(section);
    if (!s) {
        QByteArray text;
        if (size > 0 && bytes_.back() != '\r' && bytes_.back() != '\n')
            text += "\r\n";
        text += '[';
        text += section;
        text += "]\r\n";
        text += entry(key, value);
        text += "\r\n";
        return {size, size, text};
    }

    const KeySearch search = findKey(*s, key);
    if (search.found) {
        const Span line = search.found->line;
        return {line.begin, line.end, entry(view(search.found->name), value)};
    }

    // After the last entry, or right after the header when there is none;
    // trailing comments and blank lines stay below the new key.
    const qsizetype at = search.lastEntryNext >= 0 ? search.lastEntryNext : s->bodyBegin;
    QByteArray text;
    if (at > 0 && bytes_[at - 1] != '\r' && bytes_[at - 1] != '\n')
        text += "\r\n";
    text += entry(key, value);
    text += "\r\n";
    return {at, at, text};
}

QByteArray IniText::apply(const QByteArray &bytes, const Edit &edit)
{
    QByteArray out;
    out.reserve(bytes.size() - (edit.end - edit.begin) + edit.text.size());
    out.append(bytes.constData(), edit.begin);
    out.append(edit.text);
    out.append(bytes.constData() + edit.end, bytes.size() - edit.end);
    return out;
}
