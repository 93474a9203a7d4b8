#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <vector>

// The bytes of an INI file, read and edited the way the Windows profile
// functions do it, so that files written by either side read the same:
// - a line ends at CR, LF or CRLF; blanks (space, tab, vertical tab) around
//   lines, names and values do not count;
// - ";" starts a comment line, "[" a section header whose name runs to the
//   first "]"; other lines are keys only if they hold "=";
// - names match without regard to case, and a name looked up is trimmed of
//   its own blanks first; the first matching section and the first
//   matching key in it win;
// - a value quoted in one pair of ' or " loses that pair; at most
//   MaxValueLength bytes of a value are read;
// - a UTF-8 byte-order mark at the start (Notepad's "UTF-8") is not part
//   of the first line, and stays where it is.
class IniText
{
public:
    static constexpr qsizetype MaxValueLength = 2047;

    // Finds the sections in one pass, front to back.
    explicit IniText(const QByteArray &bytes);

    const QByteArray &bytes() const { return bytes_; }

    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;

    // What a key's value written as these bytes reads as: without the
    // blanks around it and one pair of quotes, cut to MaxValueLength.
    static QByteArray asRead(QByteArrayView written);
    // The bytes a value read is written as to read back as itself: in
    // double quotes where it has blanks around it or is quoted itself.
    static QByteArray writtenAs(QByteArrayView value);

    struct Entry {
        QByteArray section;
        QByteArray key;
        QByteArray value;
    };

    // The file after writing each entry in turn, byte for byte what that
    // many single key writes would leave: a key's line is rewritten in
    // place, a new key goes after its section's last entry, ending as that
    // entry's line does, a new section at the end of the file, ending as
    // the file's lines do (lineBreak()); every other byte stays. Names are
    // plain: no line break, no "=", not starting with ";" or "[". Where no
    // byte would change, the very bytes it holds (isSharedWith() tells).
    QByteArray withEntries(const QList<Entry> &entries) const;

    // How the file's lines end: as its first one does; CRLF, as Windows
    // writes, where no line ends yet.
    QByteArrayView lineBreak() const { return lineBreak_; }

private:
    struct Span {
        qsizetype begin;
        qsizetype end;
    };
    struct Section {
        Span name;
        qsizetype bodyBegin;  // start of the line after the header
        qsizetype bodyEnd;    // start of the next header line, or the end
    };
    struct KeyLine {
        Span line;  // the line without its line break
        Span name;
        Span value;
    };
    struct KeySearch {
        std::optional<KeyLine> found;
        qsizetype lastEntryNext = -1;  // start of the line after the section's last entry
    };

    // A save's writes to one section, worked out against the file as it is.
    struct Added {
        QByteArray key;
        QByteArray value;
    };
    struct SectionWrites {
        QByteArray name;         // as first written
        const Section *section;  // in the file; null for a new one
        std::vector<std::pair<KeyLine, QByteArray>> rewritten;
        std::vector<Added> added;
        qsizetype addAt = -1;  // where added keys go in the file's own section
    };
    // One change to the file's bytes; end == begin for an insertion.
    struct Change {
        qsizetype begin;
        qsizetype end;
        QByteArray text;
    };

    const Section *findSection(QByteArrayView name) const;
    KeySearch findKey(const Section &section, QByteArrayView key) const;
    QByteArrayView view(Span s) const;

    // The phases of withEntries: the writes grouped by section, what they
    // change in the file's own sections (in the order of the bytes), the
    // file copied once with those changes, and the new sections after it.
    std::vector<SectionWrites> writesBySection(const QList<Entry> &entries) const;
    std::vector<Change> changesInPlace(const std::vector<SectionWrites> &sections) const;
    QByteArray withChanges(const std::vector<Change> &changes, qsizetype room) const;
    void appendNewSections(QByteArray &out, const std::vector<SectionWrites> &sections) const;
    // How a line added at this place ends: as the line before it does.
    QByteArrayView lineBreakBefore(qsizetype at) const;
    // Text goes on a line of its own: after a line break, or the mark.
    void startLine(QByteArray &out) const;

    QByteArray bytes_;
    qsizetype start_ = 0;  // where the first line begins: past a byte-order mark
    QByteArrayView lineBreak_;
    std::vector<Section> sections_;
    // The section last looked up: its name, and its place (-1: none).
    struct Lookup {
        QByteArray name;
        qsizetype found;
    };
    mutable std::optional<Lookup> lastLookup_;
};
