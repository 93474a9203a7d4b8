#pragma once

#include "KeyCodes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <bitset>
#include <optional>

#include "IniText.h"

// Which value of the settings a key of the file holds.
enum class Slot { BoxLabel, BoxAddress, ButtonName, ButtonCode };

// One of the keys the remote reads and writes: where it stands in the
// file, and which value of which box or user button it holds.
struct SettingsKey {
    const char *section;
    const char *name;
    Slot slot;
    int number;  // the box, 1 to 4, or the user button, 1 to 6
};

// Every key, in the order a save writes them: box n's label and address,
// then button n's name and code.
inline constexpr std::array<SettingsKey, 2 * (BoxCount + UserButtonCount)> SettingsKeys = {{
    {"Box1", "Label", Slot::BoxLabel, 1},      {"Box1", "IP", Slot::BoxAddress, 1},
    {"Box2", "Label", Slot::BoxLabel, 2},      {"Box2", "IP", Slot::BoxAddress, 2},
    {"Box3", "Label", Slot::BoxLabel, 3},      {"Box3", "IP", Slot::BoxAddress, 3},
    {"Box4", "Label", Slot::BoxLabel, 4},      {"Box4", "IP", Slot::BoxAddress, 4},
    {"Buttons", "Name1", Slot::ButtonName, 1}, {"Buttons", "Code1", Slot::ButtonCode, 1},
    {"Buttons", "Name2", Slot::ButtonName, 2}, {"Buttons", "Code2", Slot::ButtonCode, 2},
    {"Buttons", "Name3", Slot::ButtonName, 3}, {"Buttons", "Code3", Slot::ButtonCode, 3},
    {"Buttons", "Name4", Slot::ButtonName, 4}, {"Buttons", "Code4", Slot::ButtonCode, 4},
    {"Buttons", "Name5", Slot::ButtonName, 5}, {"Buttons", "Code5", Slot::ButtonCode, 5},
    {"Buttons", "Name6", Slot::ButtonName, 6}, {"Buttons", "Code6", Slot::ButtonCode, 6},
}};
constexpr int KeyCount = int(SettingsKeys.size());

// The key that holds a slot of box or button n (its place in the table).
constexpr int keyOf(Slot slot, int number)
{
    for (int key = 0; key < KeyCount; ++key) {
        if (SettingsKeys[size_t(key)].slot == slot && SettingsKeys[size_t(key)].number == number)
            return key;
    }
    return -1;
}

// Keys by their place in the table.
using KeySet = std::bitset<KeyCount>;
// One text for every key, in the table's order: the dialog's cells.
using KeyTexts = std::array<QByteArray, KeyCount>;

// Texts are the settings file's bytes as its reader reads them.
struct BoxSlot {
    QByteArray label;
    QByteArray address;  // host or dotted IPv4, optionally ":" and a port
};

struct UserButton {
    QByteArray name;
    qint32 code = 0;
};

// What the user configures, as the window uses it.
struct SettingsValues {
    std::array<BoxSlot, BoxCount> boxes;
    std::array<UserButton, UserButtonCount> buttons;

    // Takes a key's value as the file's reader reads it: a code by the
    // integer rule, 0 where it is no number.
    void take(int key, QByteArrayView asRead);
    // A key's value as the settings dialog shows it: a code in decimal.
    QByteArray shown(int key) const;
};

// The values a file holds: every key, each missing one with its default.
SettingsValues settingsFrom(const IniText &file);

// What a save writes of the texts: the keys in the set, in the table's order.
QList<IniText::Entry> entriesOf(const KeyTexts &texts, const KeySet &keys);
