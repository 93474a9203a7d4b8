#include "IniText.h"

#include <cstring>

namespace {

struct Line {
    qsizetype begin;
    qsizetype end;   // before the line break
    qsizetype next;  // start of the next line
};

// Walks lines front to back. The next CR and the next LF are each found
// with memchr and remembered until passed, so a file of any line endings
// is read in one pass.
class LineScanner
{
public:
    explicit LineScanner(const QByteArray &bytes) : data_(bytes.constData()), size_(bytes.size()) {}

    Line at(qsizetype pos)
    {
        const qsizetype end = qMin(next('\r', nextCR_, pos), next('\n', nextLF_, pos));
        qsizetype after = end;
        if (after < size_)
            after += (data_[after] == '\r' && after + 1 < size_ && data_[after + 1] == '\n') ? 2 : 1;
        return {pos, end, after};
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

IniText::IniText(const QByteArray &bytes) : bytes_(bytes)
{
    const char *data = bytes_.constData();
    LineScanner lines(bytes_);
    for (qsizetype pos = 0; pos < bytes_.size();) {
        const Line line = lines.at(pos);
        qsizetype b = line.begin, e = line.end;
        trim(data, b, e);
        if (b < e && data[b] == '[') {
            if (!sections_.empty())
                sections_.back().bodyEnd = line.begin;
            qsizetype nameEnd = b + 1;
            while (nameEnd < e && data[nameEnd] != ']')
                ++nameEnd;
            qsizetype nameBegin = b + 1;
            trim(data, nameBegin, nameEnd);
            sections_.push_back({{nameBegin, nameEnd}, line.next, bytes_.size()});
        }
        pos = line.next;
    }
}

QByteArrayView IniText::view(Span s) const
{
    return QByteArrayView(bytes_.constData() + s.begin, s.end - s.begin);
}

const IniText::Section *IniText::findSection(QByteArrayView name) const
{
    for (const Section &s : sections_) {
        if (sameName(view(s.name), name))
            return &s;
    }
    return nullptr;
}

IniText::KeySearch IniText::findKey(const Section &section, QByteArrayView key) const
{
    KeySearch result;
    const char *data = bytes_.constData();
    LineScanner lines(bytes_);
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
