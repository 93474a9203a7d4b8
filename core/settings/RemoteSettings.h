#pragma once

#include "SettingsFile.h"
#include "SettingsKeys.h"

#include <QByteArray>

#include <optional>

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
// - before the file could be read, memory holds only the defaults and
//   knows no bytes: a save is refused until a reading takes the file in.
// After every reading and every save that wrote the file, memory holds
// what the file's reader reads of each key: a value typed with blanks
// around it or in quotes as it reads, a code by the integer rule. Two
// saves that change the same key: the later one wins.
class RemoteSettings
{
public:
    explicit RemoteSettings(SettingsFile file);

    // Reads the file, keeping the selected box (box 1 at start): where it
    // changed since memory last read or wrote it, or was never read,
    // memory takes what it holds (the defaults where it is missing);
    // otherwise memory stays as it is. Busy only with OnBusy::TryAgain:
    // nothing changed, try again later. Unreadable leaves memory as it
    // was; the user must be told (the file's unreadableMessage()).
    enum class Reading { Changed, Unchanged, Busy, Unreadable };
    Reading readAgain(OnBusy onBusy);

    // Every key as the settings dialog shows it.
    KeyTexts shown() const;

    // Writes the typed texts as the rule above says, in one save of the
    // file, changed naming the keys the user changed; then memory holds
    // what the file's reader reads. False only with OnBusy::TryAgain, when
    // another program holds the file: nothing changed, try again later.
    // Throws RemoteError when the file cannot be written, and the file's
    // unreadableMessage() while memory does not hold the file: then the
    // file and memory are as they were. Throws RemoteError too where the
    // file holds the new text but it is not known to be flushed: then
    // memory holds it, as the file does.
    bool save(const KeyTexts &typed, OnBusy onBusy, const KeySet &changed);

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
    // no file. None before the file could first be read.
    struct Seen {
        bool exists = false;
        QByteArray bytes;
        bool isNow(const IniText *file) const { return file ? exists && file->bytes() == bytes : !exists; }
    };

    SettingsFile file_;
    SettingsValues settings_;
    int selectedBox_ = 1;
    std::optional<Seen> seen_;
};
