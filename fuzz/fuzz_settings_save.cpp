// Any settings file, then a whole save of the remote's twenty keys with
// any values: the bytes are those of twenty single key writes in order, the
// twenty keys read back, and every other line and key of the file survives.
// A value with CR, LF or NUL is refused and the file stays as it was.
#include "IniText.h"
#include "ReferenceIni.h"
#include "RemoteError.h"
#include "RemoteSettings.h"

#include <cstdlib>

namespace {

// The settings file in memory, saved the way the real one is.
class MemoryFile : public SettingsFile
{
public:
    explicit MemoryFile(QByteArray bytes) : SettingsFile(QStringLiteral("fuzz.ini")), bytes_(std::move(bytes)) {}
    Contents read() const override { return {bytes_, true}; }
    void write(const QList<IniText::Entry> &entries) override
    {
        const std::optional<QByteArray> saved = savedBytes(bytes_, entries);
        if (!saved)
            throw RemoteError(QStringLiteral("Unable to write to fuzz.ini"));
        bytes_ = *saved;
        entries_ = entries;
    }
    QByteArray bytes_;
    QList<IniText::Entry> entries_;
};

}  // namespace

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

    auto file = std::make_unique<MemoryFile>(before);
    MemoryFile *memory = file.get();
    RemoteSettings settings(std::move(file));
    settings.load();
    try {
        settings.save(boxes, buttons);
    } catch (const RemoteError &) {
        if (!refused || memory->bytes_ != before)
            std::abort();
        return 0;
    }
    if (refused || memory->entries_.size() != 20)
        std::abort();
    const QByteArray &after = memory->bytes_;

    // Twenty single writes in the same order give the same bytes.
    QByteArray oneByOne = before;
    for (const IniText::Entry &e : memory->entries_)
        oneByOne = IniText::withEntries(oneByOne, {e});
    if (oneByOne != after)
        std::abort();

    // The twenty keys read back as written.
    const reference::File old = reference::parsed(before), saved = reference::parsed(after);
    for (const IniText::Entry &e : memory->entries_) {
        if (reference::value(saved, e.section, e.key) != std::optional<QByteArray>(reference::asRead(e.value)))
            std::abort();
    }

    // Every other key reads as before, and every line that is not one of
    // the twenty keys' is still there, in order.
    const auto written = [&](const QByteArray &section, const QByteArray &key) {
        for (const IniText::Entry &e : memory->entries_) {
            if (reference::sameName(e.section, section) && reference::sameName(e.key, key))
                return true;
        }
        return false;
    };
    for (const auto &[section, key] : reference::names(old)) {
        if (!written(section, key) && reference::value(old, section, key) != reference::value(saved, section, key))
            std::abort();
    }
    const QByteArrayList &oldLines = old.raw;
    QList<bool> rewritten(oldLines.size(), false);
    for (const IniText::Entry &e : memory->entries_) {
        const qsizetype at = reference::keyLine(old, e.section, e.key);
        if (at >= 0)
            rewritten[at] = true;
    }
    const QByteArrayList &newLines = saved.raw;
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
