/*
 * Moves settings between the file's keys and SettingsValues by a key's index in SettingsKeys,
 * which loading, showing and saving share.
 */
#include "SettingsKeys.h"

#include "IntegerRule.h"

// The index is not checked, so keyOf's -1 must not get here.
void SettingsValues::take(int key, QByteArrayView asRead)
{
    const SettingsKey &k = SettingsKeys[size_t(key)];
    switch (k.slot) {
    // Numbers count from 1, the arrays from 0: Box4 is boxes[3].
    case Slot::BoxLabel: boxes[k.number - 1].label = asRead.toByteArray(); return;
    case Slot::BoxAddress: boxes[k.number - 1].address = asRead.toByteArray(); return;
    case Slot::ButtonName: buttons[k.number - 1].name = asRead.toByteArray(); return;
    case Slot::ButtonCode: buttons[k.number - 1].code = integerOrZero(asRead); return;
    }
}

QByteArray SettingsValues::shown(int key) const
{
    const SettingsKey &k = SettingsKeys[size_t(key)];
    switch (k.slot) {
    case Slot::BoxLabel: return boxes[k.number - 1].label;
    case Slot::BoxAddress: return boxes[k.number - 1].address;
    case Slot::ButtonName: return buttons[k.number - 1].name;
    case Slot::ButtonCode: return QByteArray::number(buttons[k.number - 1].code);
    }
    // Each Slot returns above; a new one needs its case here and in take.
    Q_UNREACHABLE();
}

SettingsValues settingsFrom(const IniText &file)
{
    SettingsValues values;
    for (int key = 0; key < KeyCount; ++key) {
        const SettingsKey &k = SettingsKeys[size_t(key)];
        // A missing key is taken as empty text, like a key with no value.
        values.take(key, file.value(k.section, k.name).value_or(QByteArray()));
    }
    return values;
}

QList<IniText::Entry> entriesOf(const KeyTexts &texts, const KeySet &keys)
{
    QList<IniText::Entry> entries;
    for (int key = 0; key < KeyCount; ++key) {
        // With bits 9 and 0 set, Box1's Label comes first, then Code1.
        if (keys[size_t(key)])
            entries.append({SettingsKeys[size_t(key)].section, SettingsKeys[size_t(key)].name, texts[size_t(key)]});
    }
    return entries;
}
