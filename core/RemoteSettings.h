#pragma once

#include "KeyCodes.h"
#include "SettingsFile.h"

#include <QByteArray>

#include <array>
#include <memory>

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

// Everything the user configures, in memory, and its settings file.
class RemoteSettings
{
public:
    explicit RemoteSettings(const QString &filePath);
    explicit RemoteSettings(std::unique_ptr<SettingsFile> file);

    // Reads all keys (missing ones take their defaults), selects box 1.
    // Never fails: a missing or unreadable file gives the defaults.
    void load();

    // Writes every value as typed, all twenty keys in one replacement of
    // the file, then takes them into memory. Throws RemoteError when the
    // file cannot be written; then the file and memory are as they were.
    void save(const BoxRows &boxes, const UserButtonRows &buttons);

    void selectBox(int n);

    const BoxSlot &box(int n) const { return boxes_[n - 1]; }
    const UserButton &userButton(int n) const { return buttons_[n - 1]; }
    int selectedBox() const { return selectedBox_; }
    const QByteArray &currentAddress() const { return currentAddress_; }
    const SettingsFile &file() const { return *file_; }

private:
    std::unique_ptr<SettingsFile> file_;
    std::array<BoxSlot, BoxCount> boxes_;
    std::array<UserButton, UserButtonCount> buttons_;
    int selectedBox_ = 1;
    QByteArray currentAddress_;
};
