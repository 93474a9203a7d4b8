#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <qnamespace.h>

#include <array>
#include <optional>

// The remote's key codes: Linux input-event key numbers, which the receiver
// takes as the "command" of a request.

enum class Face {
    Caption,
    Power,
    ChevronUp,
    ChevronLeft,
    ChevronRight,
    ChevronDown,
    Red,
    Green,
    Yellow,
    Blue,
};

// One fixed button of the remote: its place, its face and the code it
// sends. SpeedButtonN is FixedKeys[N - 1].
struct RemoteKey {
    int row;     // 1 = top row of buttons
    int column;  // 1 = left
    Face face;
    const char *caption;  // only for Face::Caption
    qint32 code;
};

inline constexpr std::array<RemoteKey, 31> FixedKeys = {{
    {1, 1, Face::Caption, "TV/R", 385},        // KEY_RADIO
    {1, 2, Face::Power, nullptr, 116},         // KEY_POWER
    {1, 3, Face::Caption, "MUTE", 113},        // KEY_MUTE
    {2, 1, Face::Caption, "1", 2},             // KEY_1
    {2, 2, Face::Caption, "2", 3},             // KEY_2
    {2, 3, Face::Caption, "3", 4},             // KEY_3
    {3, 1, Face::Caption, "4", 5},             // KEY_4
    {3, 2, Face::Caption, "5", 6},             // KEY_5
    {3, 3, Face::Caption, "6", 7},             // KEY_6
    {4, 1, Face::Caption, "7", 8},             // KEY_7
    {4, 2, Face::Caption, "8", 9},             // KEY_8
    {4, 3, Face::Caption, "9", 10},            // KEY_9
    {5, 1, Face::Caption, "P +", 402},         // KEY_CHANNELUP
    {5, 2, Face::Caption, "0", 11},            // KEY_0
    {5, 3, Face::Caption, "V +", 115},         // KEY_VOLUMEUP
    {6, 1, Face::Caption, "P -", 403},         // KEY_CHANNELDOWN
    {6, 2, Face::Caption, "FILES", 144},       // KEY_FILE
    {6, 3, Face::Caption, "V -", 114},         // KEY_VOLUMEDOWN
    {7, 1, Face::Caption, "MENU", 139},        // KEY_MENU
    {7, 2, Face::ChevronUp, nullptr, 103},     // KEY_UP
    {7, 3, Face::Caption, "INFO", 358},        // KEY_INFO
    {8, 1, Face::ChevronLeft, nullptr, 105},   // KEY_LEFT
    {8, 2, Face::Caption, "OK", 352},          // KEY_OK
    {8, 3, Face::ChevronRight, nullptr, 106},  // KEY_RIGHT
    {9, 1, Face::Caption, "EXIT", 174},        // KEY_EXIT
    {9, 2, Face::ChevronDown, nullptr, 108},   // KEY_DOWN
    {9, 3, Face::Caption, "EPG", 365},         // KEY_EPG
    {10, 1, Face::Red, nullptr, 398},          // KEY_RED
    {10, 2, Face::Green, nullptr, 399},        // KEY_GREEN
    {10, 3, Face::Yellow, nullptr, 400},       // KEY_YELLOW
    {10, 4, Face::Blue, nullptr, 401},         // KEY_BLUE
}};

constexpr int FixedButtonCount = int(FixedKeys.size());
constexpr int UserButtonCount = 6;
constexpr int ButtonCount = FixedButtonCount + UserButtonCount;
constexpr int FirstUserButton = FixedButtonCount + 1;  // SpeedButton32 .. SpeedButton37
constexpr int BoxCount = 4;

// The user buttons fill the rows after the fixed ones, three to a row.
constexpr int UserButtonsPerRow = 3;

// Row and column of any button, user buttons included.
constexpr int buttonRow(int button)
{
    if (button <= FixedButtonCount)
        return FixedKeys[size_t(button - 1)].row;
    return FixedKeys.back().row + 1 + (button - FirstUserButton) / UserButtonsPerRow;
}

constexpr int buttonColumn(int button)
{
    if (button <= FixedButtonCount)
        return FixedKeys[size_t(button - 1)].column;
    return (button - FirstUserButton) % UserButtonsPerRow + 1;
}

constexpr int ButtonRowCount = buttonRow(ButtonCount);

// The row with most buttons: the colour keys' four, narrower.
constexpr int widestRow()
{
    int row = 1, most = 0;
    for (int r = 1; r <= ButtonRowCount; ++r) {
        int n = 0;
        for (int b = 1; b <= ButtonCount; ++b)
            n += buttonRow(b) == r;
        if (n > most) {
            most = n;
            row = r;
        }
    }
    return row;
}

// The keyboard: the cursor keys on key down, Enter, Space and Esc as the
// characters they type. Nothing when the key or character sends nothing.
std::optional<qint32> codeForKeyDown(int key);
std::optional<qint32> codeForCharacter(int character);

struct CodeReference {
    const char *name;
    qint32 code;
};

// Further codes shown beside the user-button grid of the settings dialog.
extern const std::array<CodeReference, 16> CodeReferenceList;

// The list as the dialog's two columns: names and codes, one a line.
QByteArray codeReferenceNames();
QByteArray codeReferenceCodes();

// One of the example set: its name, and the reference list's entry whose
// code it sends.
struct PresetButton {
    const char *name;
    const char *reference;  // a name text of CodeReferenceList
};

extern const std::array<PresetButton, UserButtonCount> ExamplePreset;

// The button's code as decimal text: it goes straight into a grid cell.
QByteArray presetCode(const PresetButton &button);
