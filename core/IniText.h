#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// The bytes of an INI file, read and edited the way the Windows profile
// functions do it, so that files written by either side read the same:
// - a line ends at CR, LF or CRLF; blanks (space, tab) around lines, names
//   and values do not count;
// - ";" starts a comment line, "[" a section header whose name runs to the
//   first "]"; other lines are keys only if they hold "=";
// - names match without regard to case; the first matching section and
//   the first matching key in it win;
// - a value quoted in one pair of ' or " loses that pair; at most
//   MaxValueLength bytes of a value are read.
// An edit touches one line (or inserts one); every other byte stays.
// Sections are found by reading on only as far as the one asked for.
class IniText
{
public:
    static constexpr qsizetype MaxValueLength = 2047;

    explicit IniText(const QByteArray &bytes);

    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;

    // Replace the bytes [begin, end) with text.
    struct Edit {
        qsizetype begin;
        qsizetype end;
        QByteArray text;
    };

    // The edit that sets key=value in section: the key's line rewritten in
    // place, a new key after the section's last entry, or a new section at
    // the end of the file.
    Edit editFor(QByteArrayView section, QByteArrayView key, QByteArrayView value) const;

    static QByteArray apply(const QByteArray &bytes, const Edit &edit);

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

    const Section *findSection(QByteArrayView name) const;
    bool readNextSection() const;
    KeySearch findKey(const Section &section, QByteArrayView key) const;
    QByteArrayView view(Span s) const;

    QByteArray bytes_;
    // The sections read so far, and where reading stopped.
    mutable std::vector<Section> sections_;
    mutable qsizetype readUpTo_ = 0;
    // The last section asked for (or -1 when missing): the remote asks for
    // each of its sections several times in a row.
    mutable QByteArray lastName_;
    mutable qsizetype lastIndex_ = -2;
};
