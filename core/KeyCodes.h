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

// One fixed button of the remote: its number (SpeedButtonN), its place,
// its face and the code it sends.
struct RemoteKey {
    int button;
    int row;     // 1 = top row of buttons
    int column;  // 1 = left
    Face face;
    const char *caption;  // only for Face::Caption
    qint32 code;
};

constexpr int ButtonCount = 37;
constexpr int FixedButtonCount = 31;
constexpr int UserButtonCount = 6;
constexpr int FirstUserButton = 32;  // SpeedButton32 .. SpeedButton37
constexpr int BoxCount = 4;

extern const std::array<RemoteKey, FixedButtonCount> FixedKeys;

// Row and column of any button, user buttons included.
int buttonRow(int button);
int buttonColumn(int button);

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
