#include "RemoteSettings.h"

#include "IniText.h"
#include "IntegerRule.h"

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

RemoteSettings::RemoteSettings(const QString &filePath)
    : RemoteSettings(std::make_unique<SettingsFile>(filePath))
{
}

RemoteSettings::RemoteSettings(std::unique_ptr<SettingsFile> file) : file_(std::move(file)) {}

void RemoteSettings::load()
{
    const IniText ini(file_->read().bytes);
    for (int n = 1; n <= BoxCount; ++n) {
        BoxSlot &box = boxes_[n - 1];
        box.label = ini.value(boxSection(n), "Label").value_or(QByteArray());
        box.address = ini.value(boxSection(n), "IP").value_or(QByteArray());
    }
    for (int n = 1; n <= UserButtonCount; ++n) {
        UserButton &button = buttons_[n - 1];
        button.name = ini.value(ButtonsSection, numbered("Name", n)).value_or(QByteArray());
        button.code = integerOrZero(ini.value(ButtonsSection, numbered("Code", n)).value_or(QByteArray()));
    }
    selectBox(1);
}

void RemoteSettings::save(const BoxRows &boxes, const UserButtonRows &buttons)
{
    // In the order the keys are written: each box's label and address,
    // then each button's name and code.
    QList<IniText::Entry> entries;
    for (int n = 1; n <= BoxCount; ++n) {
        entries.append({boxSection(n), "Label", boxes[n - 1].label});
        entries.append({boxSection(n), "IP", boxes[n - 1].address});
    }
    for (int n = 1; n <= UserButtonCount; ++n) {
        entries.append({ButtonsSection, numbered("Name", n), buttons[n - 1].name});
        entries.append({ButtonsSection, numbered("Code", n), buttons[n - 1].code});
    }
    file_->write(entries);

    boxes_ = boxes;
    currentAddress_ = box(selectedBox_).address;
    for (int n = 1; n <= UserButtonCount; ++n) {
        buttons_[n - 1].name = buttons[n - 1].name;
        buttons_[n - 1].code = integerOrZero(buttons[n - 1].code);
    }
}

void RemoteSettings::selectBox(int n)
{
    Q_ASSERT(n >= 1 && n <= BoxCount);
    selectedBox_ = n;
    currentAddress_ = box(n).address;
}
