/*
 * Tells a file's encoding by its first two bytes and converts UTF-16 to UTF-8 and back, while
 * 8-bit content passes through unchanged. of() sets the form and the odd last byte, and textOf()
 * relies on both, so it has to be given the same file. fileOf() puts the mark, the units from
 * unitsOf() and the odd byte together again.
 */
#include "FileEncoding.h"

#include "SettingsText.h"
#include "Text8.h"

#include <string>

namespace {

constexpr char LittleEndianMark[] = "\xFF\xFE";
constexpr char BigEndianMark[] = "\xFE\xFF";

char16_t unitAt(const QByteArray &file, qsizetype at, bool big)
{
    // The casts to unsigned keep bytes from 0x80 up from turning negative and spoiling the
    // combined unit.
    const auto hi = static_cast<unsigned char>(file[big ? at : at + 1]);
    const auto lo = static_cast<unsigned char>(file[big ? at + 1 : at]);
    return char16_t(hi << 8 | lo);
}

void appendUnit(QByteArray &out, char16_t unit, bool big)
{
    const char hi = char(unit >> 8), lo = char(unit & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
}

// The code points of 8-bit text written by appendUtf8; false at the first
// byte that no such writing makes.
bool codePointsOf(QByteArrayView text, std::u32string &out)
{
    for (qsizetype i = 0; i < text.size();) {
        char32_t cp = 0;
        // Accepting surrogates lets through the three-byte forms that textOf() writes for unpaired
        // units.
        const int length = utf8SequenceAt(text, i, cp, Surrogates::Accepted);
        if (length == 0)
            return false;
        out += cp;
        i += length;
    }
    return true;
}

}  // namespace

FileEncoding FileEncoding::of(const QByteArray &file)
{
    FileEncoding encoding;
    if (file.startsWith(LittleEndianMark))
        encoding.form = Utf16LittleEndian;
    else if (file.startsWith(BigEndianMark))
        encoding.form = Utf16BigEndian;
    if (encoding.isUtf16() && file.size() % 2)
        encoding.oddByte = file.right(1);
    return encoding;
}

QByteArray FileEncoding::textOf(const QByteArray &file) const
{
    if (!isUtf16())
        return file;
    const bool big = form == Utf16BigEndian;
    QByteArray text;
    text.reserve(file.size());
    const qsizetype end = file.size() - oddByte.size();
    // Starts after the two-byte mark; with the odd byte taken off, end is even, so each step has a
    // whole unit.
    for (qsizetype at = 2; at < end; at += 2) {
        const char16_t unit = unitAt(file, at, big);
        // The bounds test must come before the next unit is read. D83D DE00 becomes the single
        // code point U+1F600, and the extra step skips its second half.
        if (QChar::isHighSurrogate(unit) && at + 2 < end && QChar::isLowSurrogate(unitAt(file, at + 2, big))) {
            appendUtf8(text, QChar::surrogateToUcs4(unit, unitAt(file, at + 2, big)));
            at += 2;
        } else {
            appendUtf8(text, unit);
        }
    }
    return text;
}

QByteArray FileEncoding::fileOf(const QByteArray &text) const
{
    if (!isUtf16())
        return text;
    return QByteArray(form == Utf16BigEndian ? BigEndianMark : LittleEndianMark, 2) + unitsOf(text) + oddByte;
}

QByteArray FileEncoding::unitsOf(QByteArrayView text) const
{
    if (!isUtf16())
        return text.toByteArray();
    const bool big = form == Utf16BigEndian;
    QByteArray units;
    units.reserve(2 * text.size());
    bool first = true;
    // Going line by line confines the fallback below to the line that is not UTF-8. The raw data
    // is not copied, so text must stay alive throughout.
    for (const QByteArrayView line : QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        if (!first)
            appendUnit(units, u'\n', big);
        first = false;
        std::u32string points;
        if (!codePointsOf(line, points)) {
            // codePointsOf() may have added points before it met the bad byte; without this they
            // would appear twice.
            points.clear();
            for (const QChar c : shownText(line))
                points += c.unicode();
        }
        for (const char32_t cp : points) {
            if (cp >= 0x10000) {
                appendUnit(units, QChar::highSurrogate(cp), big);
                appendUnit(units, QChar::lowSurrogate(cp), big);
            } else {
                // An unpaired surrogate is below 0x10000 too and goes back as the unit it was.
                appendUnit(units, char16_t(cp), big);
            }
        }
    }
    return units;
}
