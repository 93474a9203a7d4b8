// Any settings file, then a whole save of the remote's twenty keys with
// any values, through the functions the settings store saves with: the
// bytes are those of twenty single key writes in order, the twenty keys
// read back, and every other line and key of the file survives. A value
// with CR, LF or NUL is refused, and what the file held reads as before.
#include "ReferenceIni.h"
#include "settings/IniText.h"
#include "settings/RemoteSettings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The file, then the twenty values, each after a 0xFF byte.
    const QByteArrayList parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\xFF');
    const QByteArray before = parts.value(0);
    BoxRows boxes;
    UserButtonRows buttons;
    QByteArray *values[20];
    for (int n = 0; n < BoxCount; ++n) {
        values[2 * n] = &boxes[n].label;
        values[2 * n + 1] = &boxes[n].address;
    }
    for (int n = 0; n < UserButtonCount; ++n) {
        values[8 + 2 * n] = &buttons[n].name;
        values[8 + 2 * n + 1] = &buttons[n].code;
    }
    bool refused = false;
    for (int i = 0; i < 20; ++i) {
        *values[i] = parts.value(i + 1);
        refused = refused || values[i]->contains('\r') || values[i]->contains('\n') || values[i]->contains('\0');
    }

    // What a load of the file gives is what the reference reader reads.
    const SettingsValues loaded = settingsFromFile(before);
    const reference::File old = reference::parsed(before);
    const auto read = [&](const QByteArray &section, const QByteArray &key) {
        return reference::value(old, section, key).value_or(QByteArray());
    };
    for (int n = 1; n <= BoxCount; ++n) {
        const QByteArray section = "Box" + QByteArray::number(n);
        if (loaded.boxes[n - 1].label != read(section, "Label") || loaded.boxes[n - 1].address != read(section, "IP"))
            std::abort();
    }
    for (int n = 1; n <= UserButtonCount; ++n) {
        if (loaded.buttons[n - 1].name != read("Buttons", "Name" + QByteArray::number(n)))
            std::abort();
    }

    const QList<IniText::Entry> entries = entriesToSave(boxes, buttons);
    const std::optional<QByteArray> saved = savedBytes(before, entries);
    if (!saved) {
        if (!refused)
            std::abort();
        return 0;
    }
    if (refused || entries.size() != 20)
        std::abort();
    const QByteArray &after = *saved;

    // Twenty single writes in the same order give the same bytes.
    QByteArray oneByOne = before;
    for (const IniText::Entry &e : entries)
        oneByOne = IniText::withEntries(oneByOne, {e});
    if (oneByOne != after)
        std::abort();

    // The twenty keys read back as written.
    const reference::File savedFile = reference::parsed(after);
    for (const IniText::Entry &e : entries) {
        if (reference::value(savedFile, e.section, e.key) != std::optional<QByteArray>(reference::asRead(e.value)))
            std::abort();
    }

    // Every other key reads as before, and every line that is not one of
    // the twenty keys' is still there, in order.
    const auto written = [&](const QByteArray &section, const QByteArray &key) {
        for (const IniText::Entry &e : entries) {
            if (reference::sameName(e.section, section) && reference::sameName(e.key, key))
                return true;
        }
        return false;
    };
    for (const auto &[section, key] : reference::names(old)) {
        if (!written(section, key) && reference::value(old, section, key) != reference::value(savedFile, section, key))
            std::abort();
    }
    const QByteArrayList &oldLines = old.raw;
    QList<bool> rewritten(oldLines.size(), false);
    for (const IniText::Entry &e : entries) {
        const qsizetype at = reference::keyLine(old, e.section, e.key);
        if (at >= 0)
            rewritten[at] = true;
    }
    const QByteArrayList &newLines = savedFile.raw;
    qsizetype next = 0;
    for (qsizetype i = 0; i < oldLines.size(); ++i) {
        if (rewritten[i])
            continue;
        while (next < newLines.size() && newLines[next] != oldLines[i])
            ++next;
        if (next++ >= newLines.size())
            std::abort();
    }
    return 0;
}
