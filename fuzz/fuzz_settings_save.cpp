// Any settings file, then a whole save of the remote's twenty keys with
// any values, through the functions the settings store saves with: the
// bytes are those of twenty single key writes in order, the twenty keys
// read back, and every other line and key of the file survives; memory
// takes each value as the file reads it, and a value memory holds,
// written back untouched, reads as it. A value with CR, LF or NUL is
// refused, and what the file held reads as before.
#include "ReferenceIni.h"
#include "settings/IniText.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The file, then the twenty values, each after a 0xFF byte.
    const QByteArrayList parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\xFF');
    const QByteArray before = parts.value(0);
    KeyTexts texts;
    bool refused = false;
    for (int i = 0; i < KeyCount; ++i) {
        texts[size_t(i)] = parts.value(i + 1);
        const QByteArray &v = texts[size_t(i)];
        refused = refused || v.contains('\r') || v.contains('\n') || v.contains('\0');
        // What memory takes of a value is what the reference reads of it,
        // and an untouched one, written as memory holds it, reads back so.
        const QByteArray read = IniText::asRead(v);
        if (read != reference::asRead(v) || IniText::asRead(IniText::writtenAs(read)) != read)
            std::abort();
    }

    // What a load of the file gives is what the reference reader reads.
    const IniText old(before);
    const SettingsValues loaded = settingsFrom(old);
    const reference::File oldFile = reference::parsed(before);
    for (int key = 0; key < KeyCount; ++key) {
        const SettingsKey &k = SettingsKeys[size_t(key)];
        const QByteArray read = reference::value(oldFile, k.section, k.name).value_or(QByteArray());
        if (k.slot != Slot::ButtonCode && loaded.shown(key) != read)
            std::abort();
    }

    const QList<IniText::Entry> entries = entriesOf(texts, KeySet().set());
    const std::optional<QByteArray> saved = savedBytes(old, entries);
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
        oneByOne = IniText(oneByOne).withEntries({e});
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
    for (const auto &[section, key] : reference::names(oldFile)) {
        if (!written(section, key)
            && reference::value(oldFile, section, key) != reference::value(savedFile, section, key))
            std::abort();
    }
    const QByteArrayList &oldLines = oldFile.raw;
    QList<bool> rewritten(oldLines.size(), false);
    for (const IniText::Entry &e : entries) {
        const qsizetype at = reference::keyLine(oldFile, e.section, e.key);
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
