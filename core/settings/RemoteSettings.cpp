#include "RemoteSettings.h"

#include "IniText.h"
#include "RemoteError.h"

#include <algorithm>

namespace {

// What the file's reader reads of every key after a save: the keys written
// as they were written, the others as the file held them.
SettingsValues settingsAfter(const SettingsFile::Written &written)
{
    SettingsValues values;
    for (int key = 0; key < KeyCount; ++key) {
        const SettingsKey &k = SettingsKeys[size_t(key)];
        const auto entry = std::find_if(written.entries.begin(), written.entries.end(), [&](const IniText::Entry &e) {
            return e.section == k.section && e.key == k.name;
        });
        if (entry != written.entries.end())
            values.take(key, IniText::asRead(entry->value));
        else if (written.old)
            values.take(key, written.old->value(k.section, k.name).value_or(QByteArray()));
    }
    return values;
}

}  // namespace

RemoteSettings::RemoteSettings(SettingsFile file) : file_(std::move(file)) {}

RemoteSettings::Reading RemoteSettings::readAgain(OnBusy onBusy)
{
    const SettingsFile::Contents contents = file_.read(onBusy);
    switch (contents.status) {
    case SettingsFile::Status::Busy: return Reading::Busy;
    case SettingsFile::Status::Unreadable: return Reading::Unreadable;
    case SettingsFile::Status::Missing:
    case SettingsFile::Status::Read: break;
    }
    const bool exists = contents.status == SettingsFile::Status::Read;
    const IniText file(contents.bytes);
    if (seen_ && seen_->isNow(exists ? &file : nullptr))
        return Reading::Unchanged;
    settings_ = settingsFrom(file);
    seen_ = Seen{exists, contents.bytes};
    return Reading::Changed;
}

KeyTexts RemoteSettings::shown() const
{
    KeyTexts texts;
    for (int key = 0; key < KeyCount; ++key)
        texts[size_t(key)] = settings_.shown(key);
    return texts;
}

bool RemoteSettings::save(const KeyTexts &typed, OnBusy onBusy, const KeySet &changed)
{
    if (!seen_)
        throw RemoteError(file_.unreadableMessage());
    // What the user did not change is written to read back as memory holds
    // it: a value read from quotes or with blanks inside them keeps them.
    // One that no save can write (a NUL a damaged file holds) keeps its
    // line as the file has it, and blocks no other key's save; typed, it
    // is refused.
    KeyTexts texts = typed;
    KeySet writable = KeySet().set();
    for (int key = 0; key < KeyCount; ++key) {
        if (changed[size_t(key)])
            continue;
        texts[size_t(key)] = IniText::writtenAs(typed[size_t(key)]);
        writable.set(size_t(key), !breaksLines(texts[size_t(key)]));
    }
    const Seen seen = *seen_;
    const auto edit = [&](const IniText *old) {
        // Nothing of another writer's to keep: all twenty.
        return entriesOf(texts, (seen.isNow(old) || !old ? KeySet().set() : changed) & writable);
    };
    std::optional<SettingsFile::Written> written = file_.write(edit, onBusy);
    if (!written)
        return false;
    settings_ = settingsAfter(*written);
    seen_ = Seen{true, written->bytes};
    if (written->unflushed)
        throw *written->unflushed;
    return true;
}

void RemoteSettings::selectBox(int n)
{
    Q_ASSERT(n >= 1 && n <= BoxCount);
    selectedBox_ = n;
}
