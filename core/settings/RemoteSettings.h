#pragma once

#include "KeyCodes.h"
#include "SettingsFile.h"

#include <QByteArray>

#include <array>
#include <bitset>
#include <optional>

// Texts are the settings file's bytes as they stand.
struct BoxSlot {
    QByteArray label;
    QByteArray address;  // host or dotted IPv4, optionally ":" and a port
};

struct UserButton {
    QByteArray name;
    qint32 code = 0;
};

// A user-button row as typed in the settings dialog: the code is text.
struct UserButtonRow {
    QByteArray name;
    QByteArray code;
};

using BoxRows = std::array<BoxSlot, BoxCount>;
using UserButtonRows = std::array<UserButtonRow, UserButtonCount>;

// The twenty keys of a save, numbered in the order they are written: box
// n's label and address, then button n's name and code.
constexpr int KeyCount = 2 * (BoxCount + UserButtonCount);
constexpr int boxLabelKey(int n)
{
    return 2 * (n - 1);
}
constexpr int boxAddressKey(int n)
{
    return 2 * (n - 1) + 1;
}
constexpr int buttonNameKey(int n)
{
    return 2 * (BoxCount + n - 1);
}
constexpr int buttonCodeKey(int n)
{
    return 2 * (BoxCount + n - 1) + 1;
}
using KeySet = std::bitset<KeyCount>;

// What the user configures, as values.
struct SettingsValues {
    std::array<BoxSlot, BoxCount> boxes;
    std::array<UserButton, UserButtonCount> buttons;
};

// The settings a file's bytes hold: all twenty keys, each missing one
// with its default.
SettingsValues settingsFromFile(const QByteArray &bytes);

// What a save writes: each box's label and address, then each button's
// name and code, every value as typed; the keys numbered as above.
QList<IniText::Entry> entriesToSave(const BoxRows &boxes, const UserButtonRows &buttons);

// What a save takes into memory: the rows with their codes parsed, as the
// file's reader would.
SettingsValues settingsFromRows(const BoxRows &boxes, const UserButtonRows &buttons);

// Everything the user configures, in memory, and its settings file.
//
// A save writes what the user changed, over the file as it is at that
// moment: every key the user did not change keeps the value the file
// holds then, whoever put it there (another copy, an editor, a first run).
// So memory knows which bytes of the file it last read or wrote:
// - where the file still holds those bytes (or is missing), the save
//   writes all twenty keys as typed, the bytes the profile functions
//   would leave;
// - where it changed meanwhile, only the keys the user changed;
// - after a load that could not read the file, memory holds only the
//   defaults and knows no bytes: a save is refused until a reading takes
//   the file in (holdsFile()).
// Two saves that change the same key: the later one wins.
class RemoteSettings
{
public:
    explicit RemoteSettings(SettingsFile file);

    // Reads all keys (missing ones take their defaults) and selects box 1;
    // gives what the file was found to be. Busy, only with
    // OnBusy::TryAgain: nothing changed, try again later. Unreadable: the
    // defaults, and the user must be told (unreadableMessage()).
    SettingsFile::Status load(OnBusy onBusy);

    // Reads the file again, keeping the selected box: where it changed since
    // memory last read or wrote it (or appeared, or became readable),
    // memory takes its values; otherwise memory stays as it is, codes typed
    // as "12 " still 0. Unreadable leaves memory as it was; the user must
    // be told.
    enum class Reading { Changed, Unchanged, Busy, Unreadable };
    Reading readAgain(OnBusy onBusy);

    bool holdsFile() const { return seen_.has_value(); }

    // Writes the rows as the rule above says, in one save of the file,
    // changed naming the keys the user changed; then memory holds what the
    // file holds, the keys written as typed (codes parsed). False only with
    // OnBusy::TryAgain, when another program holds the file: nothing
    // changed, try again later. Throws RemoteError when the file cannot be
    // written, and the file's unreadableMessage() while memory does not
    // hold the file; then the file and memory are as they were.
    bool save(const BoxRows &boxes, const UserButtonRows &buttons, OnBusy onBusy,
              const KeySet &changed = KeySet().set());

    void selectBox(int n);

    const BoxSlot &box(int n) const { return settings_.boxes[n - 1]; }
    const UserButton &userButton(int n) const { return settings_.buttons[n - 1]; }
    int selectedBox() const { return selectedBox_; }
    // Where commands go: the selected box's address as memory holds it. A
    // save or a reading that changes that address changes this too, and
    // the window shows it at once.
    const QByteArray &currentAddress() const { return box(selectedBox_).address; }
    const SettingsFile &file() const { return file_; }

private:
    // What memory last read from the file or wrote to it: its bytes (the
    // very ones read or written, shared, not copied), or that there was
    // no file. None before the first reading and after a load that could
    // not read the file.
    struct Seen {
        bool exists = false;
        QByteArray bytes;
        bool isNow(const std::optional<QByteArray> &file) const { return file ? exists && *file == bytes : !exists; }
    };

    void take(const SettingsFile::Contents &contents);

    SettingsFile file_;
    SettingsValues settings_;
    int selectedBox_ = 1;
    std::optional<Seen> seen_;
};
