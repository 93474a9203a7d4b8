#include "IntegerRule.h"

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits to the end, at most 32 bits of them, taken as a 32-bit
// pattern ($FFFFFFFF is -1).
static std::optional<qint32> hexValue(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + quint64(d);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return qint32(quint32(value));
}

// An optional sign, then decimal digits to the end, within 32 bits signed.
static std::optional<qint32> decimalValue(QByteArrayView text)
{
    const bool negative = text.startsWith('-');
    if (negative || text.startsWith('+'))
        text = text.sliced(1);
    if (text.isEmpty())
        return std::nullopt;
    const quint64 limit = negative ? 2147483648u : 2147483647u;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return negative ? qint32(-qint64(value)) : qint32(value);
}

std::optional<qint32> parseInteger(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const QByteArrayView number = text.sliced(i);
    if (number.startsWith('$') || number.startsWith('x') || number.startsWith('X'))
        return hexValue(number.sliced(1));
    if (number.startsWith("0x") || number.startsWith("0X"))
        return hexValue(number.sliced(2));
    return decimalValue(number);
}
