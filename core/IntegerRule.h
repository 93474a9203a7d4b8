#pragma once

#include <QByteArrayView>

#include <optional>

// The one integer rule for key codes and ports: optional leading spaces, then
// either an optionally signed decimal that fits in 32 signed bits, or a
// hexadecimal number after "$", "x", "X", "0x" or "0X" (no sign) that fits in
// 32 bits, taken as a signed bit pattern. Nothing may follow.
std::optional<qint32> parseInteger(QByteArrayView text);

// The rule with 0 for anything that does not parse.
inline qint32 integerOrZero(QByteArrayView text)
{
    return parseInteger(text).value_or(0);
}
