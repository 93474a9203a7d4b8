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

SettingsFile::Status RemoteSettings::load(OnBusy onBusy)
{
    const SettingsFile::Status status = loadAgain(onBusy);
    if (status != SettingsFile::Status::Busy)
        selectBox(1);
    return status;
}

SettingsFile::Status RemoteSettings::loadAgain(OnBusy onBusy)
{
    const SettingsFile::Contents contents = file_.read(onBusy);
    if (contents.status == SettingsFile::Status::Busy)
        return contents.status;
    settings_ = settingsFromFile(contents.bytes);
    holdsFile_ = contents.status != SettingsFile::Status::Unreadable;
    return contents.status;
}

bool RemoteSettings::save(const BoxRows &boxes, const UserButtonRows &buttons, OnBusy onBusy)
{
    if (!holdsFile_)
        throw RemoteError(file_.unreadableMessage());
    if (!file_.write(entriesToSave(boxes, buttons), onBusy))
        return false;
    settings_ = settingsFromRows(boxes, buttons);
    return true;
}

void RemoteSettings::selectBox(int n)
{
    Q_ASSERT(n >= 1 && n <= BoxCount);
    selectedBox_ = n;
}
