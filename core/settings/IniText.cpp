#include "IniText.h"

#include <algorithm>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v';
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

void trim(const char *data, qsizetype &begin, qsizetype &end)
{
    while (begin < end && isBlank(data[begin]))
        ++begin;
    while (end > begin && isBlank(data[end - 1]))
        --end;
}

QByteArrayView trimmed(QByteArrayView name)
{
    qsizetype begin = 0, end = name.size();
    trim(name.data(), begin, end);
    return name.sliced(begin, end - begin);
}

// Where the line that starts at pos ends, before its line break.
qsizetype lineEnd(const char *data, qsizetype pos, qsizetype limit)
{
    while (pos < limit && !isLineBreak(data[pos]))
        ++pos;
    return pos;
}

// Where the next line starts after a line that ends at end: past CRLF, CR or LF.
qsizetype afterLineBreak(const char *data, qsizetype size, qsizetype end)
{
    if (end >= size)
        return end;
    return end + ((data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1);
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

void appendEntry(QByteArray &out, QByteArrayView key, QByteArrayView value)
{
    out.append(key).append('=').append(value);
}

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype ByteOrderMarkSize = sizeof ByteOrderMark - 1;

QByteArrayView lineBreakOf(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const char *end = data + bytes.size();
    const char *at = std::find_if(data, end, isLineBreak);
    if (at == end)
        return "\r\n";
    if (*at == '\n')
        return "\n";
    return at + 1 < end && at[1] == '\n' ? "\r\n" : "\r";
}

}  // namespace

IniText::IniText(const QByteArray &bytes)
    : bytes_(bytes), start_(bytes.startsWith(ByteOrderMark) ? ByteOrderMarkSize : 0), lineBreak_(lineBreakOf(bytes))
{
    // A "[" opens a header only where nothing but blanks stands before it
    // on its line, so the lines between headers are passed over at memchr
    // speed.
    const char *data = bytes_.constData();
    const qsizetype size = bytes_.size();
    const auto headerLineAt = [&](qsizetype bracket) {
        qsizetype lineBegin = bracket;
        while (lineBegin > start_ && isBlank(data[lineBegin - 1]))
            --lineBegin;
        return lineBegin == start_ || isLineBreak(data[lineBegin - 1]) ? lineBegin : -1;
    };
    const auto nextBracket = [&](qsizetype from) {
        const void *hit = std::memchr(data + from, '[', size_t(size - from));
        return hit ? static_cast<const char *>(hit) - data : size;
    };
    // Room for a section every 64 bytes: a file of larger sections is
    // indexed without the index copying itself as it grows, and the pages
    // of room it leaves unused are never touched.
    sections_.reserve(size_t(size / 64 + 8));
    for (qsizetype at = nextBracket(start_); at < size;) {
        const qsizetype lineBegin = headerLineAt(at);
        if (lineBegin < 0) {
            at = nextBracket(at + 1);
            continue;
        }
        // The name runs to the first "]" or the line's end, whichever comes first.
        qsizetype nameBegin = at + 1, nameEnd = nameBegin;
        while (nameEnd < size && data[nameEnd] != ']' && !isLineBreak(data[nameEnd]))
            ++nameEnd;
        const qsizetype next = afterLineBreak(data, size, lineEnd(data, nameEnd, size));
        trim(data, nameBegin, nameEnd);
        if (!sections_.empty())
            sections_.back().bodyEnd = lineBegin;
        sections_.push_back({{nameBegin, nameEnd}, next, size});
        at = next < size ? nextBracket(next) : size;
    }
}

QByteArrayView IniText::view(Span s) const
{
    return QByteArrayView(bytes_.constData() + s.begin, s.end - s.begin);
}

const IniText::Section *IniText::findSection(QByteArrayView name) const
{
    name = trimmed(name);
    // The keys a reader asks for come section by section.
    if (!lastLookup_ || !sameName(lastLookup_->name, name)) {
        const auto s = std::find_if(sections_.begin(), sections_.end(), [&](const Section &s) {
            return s.name.end - s.name.begin == name.size() && sameName(view(s.name), name);
        });
        lastLookup_ = {name.toByteArray(), s == sections_.end() ? -1 : s - sections_.begin()};
    }
    return lastLookup_->found < 0 ? nullptr : &sections_[size_t(lastLookup_->found)];
}

IniText::KeySearch IniText::findKey(const Section &section, QByteArrayView key) const
{
    key = trimmed(key);
    KeySearch result;
    const char *data = bytes_.constData();
    const qsizetype size = bytes_.size();
    for (qsizetype pos = section.bodyBegin; pos < section.bodyEnd;) {
        const qsizetype begin = pos, end = lineEnd(data, pos, section.bodyEnd);
        pos = afterLineBreak(data, size, end);
        qsizetype b = begin, e = end;
        trim(data, b, e);
        if (b == e || data[b] == ';')
            continue;
        result.lastEntryNext = pos;
        const char *eq = static_cast<const char *>(std::memchr(data + b, '=', size_t(e - b)));
        if (!eq)
            continue;
        qsizetype nameEnd = eq - data;
        trim(data, b, nameEnd);
        if (sameName(view({b, nameEnd}), key)) {
            qsizetype vb = eq - data + 1, ve = e;
            trim(data, vb, ve);
            result.found = KeyLine{{begin, end}, {b, nameEnd}, {vb, ve}};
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
    return asRead(view(search.found->value));
}

QByteArray IniText::asRead(QByteArrayView written)
{
    QByteArrayView v = trimmed(written);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return v.first(qMin(v.size(), MaxValueLength)).toByteArray();
}

QByteArray IniText::writtenAs(QByteArrayView value)
{
    return asRead(value) == value ? value.toByteArray() : '"' + value.toByteArray() + '"';
}

QByteArray IniText::withEntries(const QList<Entry> &entries) const
{
    // All writes are worked out against the file as it is, then the file
    // is copied once with them in place. One write changes nothing another
    // one looks at, except that keys added to a section go after the ones
    // added before them, and a key written twice keeps its last value.
    const std::vector<SectionWrites> sections = writesBySection(entries);
    const std::vector<Change> changes = changesInPlace(sections);
    const bool newSections =
        std::any_of(sections.begin(), sections.end(), [](const SectionWrites &s) { return !s.section; });
    if (changes.empty() && !newSections)
        return bytes_;
    QByteArray out = withChanges(changes, 64 * entries.size());
    appendNewSections(out, sections);
    return out;
}

std::vector<IniText::SectionWrites> IniText::writesBySection(const QList<Entry> &entries) const
{
    std::vector<SectionWrites> sections;
    for (const Entry &entry : entries) {
        const QByteArrayView sectionName = trimmed(entry.section);
        auto s = std::find_if(sections.begin(), sections.end(),
                              [&](const SectionWrites &w) { return sameName(trimmed(w.name), sectionName); });
        if (s == sections.end())
            s = sections.insert(sections.end(), {entry.section, findSection(sectionName), {}, {}});

        const QByteArrayView keyName = trimmed(entry.key);
        if (s->section) {
            const KeySearch search = findKey(*s->section, keyName);
            if (const std::optional<KeyLine> &line = search.found) {
                auto r = std::find_if(s->rewritten.begin(), s->rewritten.end(),
                                      [&](const auto &w) { return w.first.line.begin == line->line.begin; });
                if (r == s->rewritten.end())
                    s->rewritten.emplace_back(*line, entry.value);
                else
                    r->second = entry.value;
                continue;
            }
            // After the last entry, or right after the header when there is
            // none; trailing comments and blank lines stay below.
            s->addAt = search.lastEntryNext >= 0 ? search.lastEntryNext : s->section->bodyBegin;
        }
        auto a = std::find_if(s->added.begin(), s->added.end(),
                              [&](const Added &w) { return sameName(trimmed(w.key), keyName); });
        if (a == s->added.end())
            s->added.push_back({entry.key, entry.value});
        else
            a->value = entry.value;
    }
    return sections;
}

std::vector<IniText::Change> IniText::changesInPlace(const std::vector<SectionWrites> &sections) const
{
    std::vector<Change> changes;
    for (const SectionWrites &s : sections) {
        if (!s.section)
            continue;
        for (const auto &[line, value] : s.rewritten) {
            QByteArray text;
            appendEntry(text, view(line.name), value);
            if (view(line.line) != text)
                changes.push_back({line.line.begin, line.line.end, text});
        }
        if (!s.added.empty()) {
            const QByteArrayView lineBreak = lineBreakBefore(s.addAt);
            QByteArray text;
            for (const Added &a : s.added) {
                appendEntry(text, a.key, a.value);
                text += lineBreak;
            }
            changes.push_back({s.addAt, s.addAt, text});
        }
    }
    std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.begin < b.begin; });
    return changes;
}

QByteArray IniText::withChanges(const std::vector<Change> &changes, qsizetype room) const
{
    const qsizetype size = bytes_.size();
    qsizetype grown = room;
    for (const Change &c : changes)
        grown += c.text.size();
    QByteArray out;
    out.reserve(size + grown);
    qsizetype copied = 0;
    for (const Change &c : changes) {
        out.append(bytes_.constData() + copied, c.begin - copied);
        if (c.end == c.begin)
            startLine(out);
        out.append(c.text);
        copied = c.end;
        // A rewritten last line gets a line break of its own.
        if (c.end > c.begin && c.end == size)
            out += lineBreak_;
    }
    out.append(bytes_.constData() + copied, size - copied);
    return out;
}

void IniText::appendNewSections(QByteArray &out, const std::vector<SectionWrites> &sections) const
{
    for (const SectionWrites &s : sections) {
        if (s.section)
            continue;
        startLine(out);
        out.append('[').append(s.name).append(']').append(lineBreak_);
        for (const Added &a : s.added) {
            appendEntry(out, a.key, a.value);
            out += lineBreak_;
        }
    }
}

QByteArrayView IniText::lineBreakBefore(qsizetype at) const
{
    // After a lone CR no LF can follow, which would make the added line's
    // CR and the next line's LF one line break.
    if (at == 0 || !isLineBreak(bytes_[at - 1]))
        return lineBreak_;
    if (bytes_[at - 1] == '\r')
        return "\r";
    return at >= 2 && bytes_[at - 2] == '\r' ? "\r\n" : "\n";
}

void IniText::startLine(QByteArray &out) const
{
    if (qsizetype(out.size()) > start_ && !isLineBreak(out.back()))
        out += lineBreak_;
}
