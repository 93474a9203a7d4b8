#pragma once

#include <QByteArray>

// The settings file's text in the forms Windows' profile functions read
// and write: 8-bit (the code page, or UTF-8 with or without its mark,
// which the INI rules read as bytes), or UTF-16 after its byte-order mark
// (Notepad's "Unicode": FF FE, or FE FF), which they keep when they write
// ("If the file was created using Unicode characters, the function writes
// Unicode characters to the file"). The INI rules work on 8-bit text: a
// UTF-16 file is given to them as UTF-8, its mark apart, and each of its
// units kept (one that pairs with no other as its three-byte form, an odd
// last byte as it is), so that the file comes back byte for byte.
struct FileEncoding {
    enum Form { EightBit, Utf16LittleEndian, Utf16BigEndian };
    Form form = EightBit;
    QByteArray oddByte;  // a UTF-16 file's last byte where its length is odd

    // The form of a file that holds these bytes.
    static FileEncoding of(const QByteArray &file);
    bool isUtf16() const { return form != EightBit; }

    // The file's text for the INI rules, and back: a line of the text that
    // is not UTF-8 (a value typed in the code page) goes to UTF-16 as the
    // remote shows it.
    QByteArray textOf(const QByteArray &file) const;
    QByteArray fileOf(const QByteArray &text) const;
    // Text in the file's own form, without its mark: as padding is written.
    QByteArray unitsOf(QByteArrayView text) const;
};
