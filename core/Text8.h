#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Settings texts are bytes in the file; the windows show them as QString.
// Valid UTF-8 reads as such; every other byte becomes the lone surrogate
// U+DC00 + byte, which turns back into that very byte, so a label nobody
// edits is saved exactly as it was read, whatever its encoding.
QString textFromBytes(QByteArrayView bytes);
QByteArray bytesFromText(const QString &text);

// The UTF-8 bytes of a code point, appended; a lone surrogate too, in the
// three bytes WTF-8 gives it.
void appendUtf8(QByteArray &out, char32_t codePoint);

// The length of the UTF-8 sequence at bytes[i], its code point in
// codePoint; 0 where none starts there (an overlong form, a truncated
// one). A surrogate's three bytes count where accepted, as WTF-8 writes a
// lone surrogate.
enum class Surrogates { Refused, Accepted };
int utf8SequenceAt(QByteArrayView bytes, qsizetype i, char32_t &codePoint, Surrogates surrogates = Surrogates::Refused);
bool isUtf8(QByteArrayView bytes);
