// Any bytes as a settings file: every key of the remote reads without a
// crash, and no value is longer than the reader allows.
#include "IniText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const IniText ini(bytes);
    static const char *sections[] = {"Box1", "box2", "Box3", "BOX4", "Buttons", "", " "};
    static const char *keys[] = {"Label", "IP", "Name1", "code6", "", "="};
    for (const char *section : sections) {
        for (const char *key : keys) {
            const std::optional<QByteArray> value = ini.value(section, key);
            if (value && value->size() > IniText::MaxValueLength)
                std::abort();
        }
    }
    return 0;
}
