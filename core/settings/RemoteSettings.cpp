#include "RemoteSettings.h"

#include "IniText.h"
#include "IntegerRule.h"
#include "RemoteError.h"

namespace {

QByteArray boxSection(int n)
{
    return "Box" + QByteArray::number(n);
}

const QByteArray ButtonsSection = "Buttons";

QByteArray numbered(const char *key, int n)
{
    return key + QByteArray::number(n);
}

}  // namespace

SettingsValues settingsFromFile(const QByteArray &bytes)
{
    const IniText ini(bytes);
    const auto text = [&](const QByteArray &section, const QByteArray &key) {
        return ini.value(section, key).value_or(QByteArray());
    };
    SettingsValues settings;
    for (int n = 1; n <= BoxCount; ++n)
        settings.boxes[n - 1] = {text(boxSection(n), "Label"), text(boxSection(n), "IP")};
    for (int n = 1; n <= UserButtonCount; ++n)
        settings.buttons[n - 1] = {text(ButtonsSection, numbered("Name", n)),
                                   integerOrZero(text(ButtonsSection, numbered("Code", n)))};
    return settings;
}

QList<IniText::Entry> entriesToSave(const BoxRows &boxes, const UserButtonRows &buttons)
{
    QList<IniText::Entry> entries;
    for (int n = 1; n <= BoxCount; ++n) {
        entries.append({boxSection(n), "Label", boxes[n - 1].label});
        entries.append({boxSection(n), "IP", boxes[n - 1].address});
    }
    for (int n = 1; n <= UserButtonCount; ++n) {
        entries.append({ButtonsSection, numbered("Name", n), buttons[n - 1].name});
        entries.append({ButtonsSection, numbered("Code", n), buttons[n - 1].code});
    }
    return entries;
}

SettingsValues settingsFromRows(const BoxRows &boxes, const UserButtonRows &buttons)
{
    SettingsValues settings;
    settings.boxes = boxes;
    for (int n = 1; n <= UserButtonCount; ++n)
        settings.buttons[n - 1] = {buttons[n - 1].name, integerOrZero(buttons[n - 1].code)};
    return settings;
}

RemoteSettings::RemoteSettings(SettingsFile file) : file_(std::move(file)) {}

void RemoteSettings::take(const SettingsFile::Contents &contents)
{
    settings_ = settingsFromFile(contents.bytes);
    if (contents.status == SettingsFile::Status::Unreadable)
        seen_.reset();
    else
        seen_ = Seen{contents.status == SettingsFile::Status::Read, contents.bytes};
}

SettingsFile::Status RemoteSettings::load(OnBusy onBusy)
{
    const SettingsFile::Contents contents = file_.read(onBusy);
    if (contents.status == SettingsFile::Status::Busy)
        return contents.status;
    take(contents);
    selectBox(1);
    return contents.status;
}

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
    if (seen_ && seen_->isNow(exists ? std::optional<QByteArray>(contents.bytes) : std::nullopt))
        return Reading::Unchanged;
    take(contents);
    return Reading::Changed;
}

bool RemoteSettings::save(const BoxRows &boxes, const UserButtonRows &buttons, OnBusy onBusy, const KeySet &changed)
{
    if (!seen_)
        throw RemoteError(file_.unreadableMessage());
    const QList<IniText::Entry> all = entriesToSave(boxes, buttons);
    KeySet written;
    const auto edit = [&](const std::optional<QByteArray> &old) {
        // No file keeps anything: all twenty then too.
        written = !old || seen_->isNow(old) ? KeySet().set() : changed;
        QList<IniText::Entry> entries;
        for (int key = 0; key < KeyCount; ++key) {
            if (written[key])
                entries.append(all[key]);
        }
        return entries;
    };
    const std::optional<QByteArray> bytes = file_.write(edit, onBusy);
    if (!bytes)
        return false;

    // What the file holds now, each key written as typed.
    const SettingsValues typed = settingsFromRows(boxes, buttons);
    SettingsValues now = settingsFromFile(*bytes);
    for (int n = 1; n <= BoxCount; ++n) {
        if (written[boxLabelKey(n)])
            now.boxes[n - 1].label = typed.boxes[n - 1].label;
        if (written[boxAddressKey(n)])
            now.boxes[n - 1].address = typed.boxes[n - 1].address;
    }
    for (int n = 1; n <= UserButtonCount; ++n) {
        if (written[buttonNameKey(n)])
            now.buttons[n - 1].name = typed.buttons[n - 1].name;
        if (written[buttonCodeKey(n)])
            now.buttons[n - 1].code = typed.buttons[n - 1].code;
    }
    settings_ = now;
    seen_ = Seen{true, *bytes};
    return true;
}

void RemoteSettings::selectBox(int n)
{
    Q_ASSERT(n >= 1 && n <= BoxCount);
    selectedBox_ = n;
}
