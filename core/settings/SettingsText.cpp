#include "SettingsText.h"

#include "Text8.h"

#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
QString fromCodePage(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    QString text(n, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), reinterpret_cast<wchar_t *>(text.data()), n);
    return text;
}

// The text in the ANSI code page; nothing where it holds a character the
// code page has not (no best fit: "é" never becomes "e").
std::optional<QByteArray> inCodePage(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost)
        return std::nullopt;
    QByteArray bytes(n, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), bytes.data(), n, nullptr, &lost);
    return lost ? std::nullopt : std::optional<QByteArray>(bytes);
}
#else
// Windows-1252 as Windows' own conversion reads it: 0x80 to 0x9F mostly
// typographic, the five bytes it leaves undefined as the C1 controls of
// the same number, the rest as Latin-1.
QString fromCodePage(QByteArrayView bytes)
{
    static constexpr char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(byte >= 0x80 && byte < 0xA0 ? High[byte - 0x80] : char16_t(byte));
    }
    return text;
}
#endif

}  // namespace

QString shownText(QByteArrayView bytes)
{
    return isUtf8(bytes) ? QString::fromUtf8(bytes) : fromCodePage(bytes);
}

QByteArray storedText(const QString &text, QByteArrayView was)
{
    if (text == shownText(was))
        return was.toByteArray();
#ifdef _WIN32
    if (const std::optional<QByteArray> bytes = inCodePage(text); bytes && shownText(*bytes) == text)
        return *bytes;
#endif
    return text.toUtf8();
}

QByteArray inUtf8(QByteArrayView bytes)
{
    return isUtf8(bytes) ? bytes.toByteArray() : fromCodePage(bytes).toUtf8();
}
