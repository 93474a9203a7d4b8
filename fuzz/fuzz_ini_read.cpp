// Any bytes as a settings file: every key in it, and every key of the
// remote, reads as the plain reference reader says.
#include "ReferenceIni.h"
#include "settings/IniText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const IniText ini(bytes);
    const reference::File file = reference::parsed(bytes);
    auto names = reference::names(file);
    for (const char *section : {"Box1", "box2", " Buttons ", ""}) {
        for (const char *key : {"Label", "IP", "Name1", "code6", ""})
            names.emplace_back(section, key);
    }
    for (const auto &[section, key] : names) {
        if (ini.value(section, key) != reference::value(file, section, key))
            std::abort();
    }
    return 0;
}
