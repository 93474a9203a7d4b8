// Any settings file, then one key written: the key reads back by the read
// rules, and every other key of the file reads as before.
#include "IniText.h"

#include <QByteArrayList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b).toByteArray();
}

bool hasLineBreak(QByteArrayView v)
{
    return v.contains('\r') || v.contains('\n');
}

// A name the program could write: no line break, no blanks around it.
bool usable(QByteArrayView name, const char *forbidden)
{
    if (name.isEmpty() || hasLineBreak(name) || trimmed(name) != name)
        return false;
    for (const char *c = forbidden; *c; ++c) {
        if (name.contains(*c))
            return false;
    }
    return true;
}

// What the read rules make of a value written verbatim.
QByteArray asRead(QByteArrayView written)
{
    QByteArray v = trimmed(written);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v.left(IniText::MaxValueLength);
}

// Section and key names as a plain line reader finds them, to look up
// afterwards.
std::vector<std::pair<QByteArray, QByteArray>> namesIn(const QByteArray &file)
{
    std::vector<std::pair<QByteArray, QByteArray>> names;
    QByteArray section;
    QByteArray normalised = file;
    normalised.replace('\r', '\n');
    for (const QByteArray &raw : normalised.split('\n')) {
        const QByteArray line = trimmed(raw);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            section = trimmed(line.mid(1, close < 0 ? -1 : close - 1));
        } else if (!line.startsWith(';') && line.contains('=') && names.size() < 32) {
            names.emplace_back(section, trimmed(line.left(line.indexOf('='))));
        }
    }
    return names;
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QByteArray section = QByteArray::fromStdString(input.ConsumeRandomLengthString(16));
    const QByteArray key = QByteArray::fromStdString(input.ConsumeRandomLengthString(16));
    const QByteArray value = QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    const QByteArray file = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    if (!usable(section, "]") || !usable(key, "=") || key.startsWith(';') || key.startsWith('[') || hasLineBreak(value))
        return 0;

    const IniText before(file);
    const IniText::Edit edit = before.editFor(section, key, value);
    const QByteArray written = IniText::apply(file, edit);
    const IniText after(written);

    if (after.value(section, key) != std::optional<QByteArray>(asRead(value)))
        std::abort();
    for (const auto &[s, k] : namesIn(file)) {
        if (sameName(s, section) && sameName(k, key))
            continue;
        if (before.value(s, k) != after.value(s, k))
            std::abort();
    }
    return 0;
}
