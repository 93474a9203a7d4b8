// The integer rule against a plain reference written from its description.
#include "IntegerRule.h"

#include <QByteArray>

#include <cstdlib>
#include <string>

namespace {

bool allOf(const std::string &s, const char *digits)
{
    return !s.empty() && s.find_first_not_of(digits) == std::string::npos;
}

// Whether a digit string (no sign) is at most limit, compared as numbers.
bool withinLimit(std::string digits, const std::string &limit)
{
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

std::optional<qint32> reference(const std::string &text)
{
    std::string s = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    for (const char *prefix : {"0x", "0X", "$", "x", "X"}) {
        if (s.rfind(prefix, 0) == 0) {
            const std::string hex = s.substr(std::string(prefix).size());
            if (allOf(hex, "0123456789abcdefABCDEF")) {
                std::string lower;
                for (char c : hex)
                    lower += char(std::tolower(static_cast<unsigned char>(c)));
                if (!withinLimit(lower, "ffffffff"))
                    return std::nullopt;
                return qint32(quint32(std::stoull(hex, nullptr, 16)));
            }
            if (std::string(prefix) != "0x" && std::string(prefix) != "0X")
                return std::nullopt;
        }
    }
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    if (!allOf(s, "0123456789") || !withinLimit(s, negative ? "2147483648" : "2147483647"))
        return std::nullopt;
    const long long value = std::stoll(s.substr(std::min(s.find_first_not_of('0'), s.size() - 1)));
    return qint32(negative ? -value : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (parseInteger(QByteArray::fromStdString(text)) != reference(text))
        std::abort();
    return 0;
}
