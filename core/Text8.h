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
