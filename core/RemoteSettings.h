#pragma once

#include "KeyCodes.h"
#include "SettingsFile.h"

#include <QByteArray>

#include <array>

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

// What the user configures, as values.
struct SettingsValues {
    std::array<BoxSlot, BoxCount> boxes;
    std::array<UserButton, UserButtonCount> buttons;
};

// The settings a file's bytes hold: all twenty keys, each missing one
// with its default.
SettingsValues settingsFromFile(const QByteArray &bytes);

// What a save writes: each box's label and address, then each button's
// name and code, every value as typed.
QList<IniText::Entry> entriesToSave(const BoxRows &boxes, const UserButtonRows &buttons);

// What a save takes into memory: the rows with their codes parsed, as the
// file's reader would.
SettingsValues settingsFromRows(const BoxRows &boxes, const UserButtonRows &buttons);

// Everything the user configures, in memory, and its settings file.
//
// No save writes over a stored value the program has not read, unless the
// user typed that value. So memory knows whether it holds what the file
// holds (holdsFile()): it does after a load that read the file or found
// none, and after every save; after a load that could not read it, memory
// holds only the defaults, and a save is refused until a load reads the
// file. The settings dialog, which shows memory for the user to edit,
// opens only while memory holds the file.
class RemoteSettings
{
public:
    explicit RemoteSettings(SettingsFile file);

    // Reads all keys (missing ones take their defaults) and selects box 1;
    // gives what the file was found to be. Busy, only with
    // OnBusy::TryAgain: nothing changed, try again later. Unreadable: the
    // defaults, and the user must be told (unreadableMessage()).
    SettingsFile::Status load(OnBusy onBusy);
    // The same, keeping the selected box: for a second try at a file the
    // first load could not read.
    SettingsFile::Status loadAgain(OnBusy onBusy);

    bool holdsFile() const { return holdsFile_; }

    // Writes every value as typed, all twenty keys in one save of the
    // file, then takes them into memory. False only with OnBusy::TryAgain,
    // when another program holds the file: nothing changed, try again
    // later. Throws RemoteError when the file cannot be written, and the
    // file's unreadableMessage() while memory does not hold the file; then
    // the file and memory are as they were.
    bool save(const BoxRows &boxes, const UserButtonRows &buttons, OnBusy onBusy);

    void selectBox(int n);

    const BoxSlot &box(int n) const { return settings_.boxes[n - 1]; }
    const UserButton &userButton(int n) const { return settings_.buttons[n - 1]; }
    int selectedBox() const { return selectedBox_; }
    // The selected box's address: a save changes a box's address only
    // together with what is current, so there is nothing to keep apart.
    const QByteArray &currentAddress() const { return box(selectedBox_).address; }
    const SettingsFile &file() const { return file_; }

private:
    SettingsFile file_;
    SettingsValues settings_;
    int selectedBox_ = 1;
    bool holdsFile_ = true;  // nothing read yet, nothing to save over either
};
