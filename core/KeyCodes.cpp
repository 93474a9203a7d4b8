#include "KeyCodes.h"

#include <QByteArrayList>

const std::array<RemoteKey, FixedButtonCount> FixedKeys = {{
    {1, 1, 1, Face::Caption, "TV/R", 385},         // KEY_RADIO
    {2, 1, 2, Face::Power, nullptr, 116},          // KEY_POWER
    {3, 1, 3, Face::Caption, "MUTE", 113},         // KEY_MUTE
    {4, 2, 1, Face::Caption, "1", 2},              // KEY_1
    {5, 2, 2, Face::Caption, "2", 3},              // KEY_2
    {6, 2, 3, Face::Caption, "3", 4},              // KEY_3
    {7, 3, 1, Face::Caption, "4", 5},              // KEY_4
    {8, 3, 2, Face::Caption, "5", 6},              // KEY_5
    {9, 3, 3, Face::Caption, "6", 7},              // KEY_6
    {10, 4, 1, Face::Caption, "7", 8},             // KEY_7
    {11, 4, 2, Face::Caption, "8", 9},             // KEY_8
    {12, 4, 3, Face::Caption, "9", 10},            // KEY_9
    {13, 5, 1, Face::Caption, "P +", 402},         // KEY_CHANNELUP
    {14, 5, 2, Face::Caption, "0", 11},            // KEY_0
    {15, 5, 3, Face::Caption, "V +", 115},         // KEY_VOLUMEUP
    {16, 6, 1, Face::Caption, "P -", 403},         // KEY_CHANNELDOWN
    {17, 6, 2, Face::Caption, "FILES", 144},       // KEY_FILE
    {18, 6, 3, Face::Caption, "V -", 114},         // KEY_VOLUMEDOWN
    {19, 7, 1, Face::Caption, "MENU", 139},        // KEY_MENU
    {20, 7, 2, Face::ChevronUp, nullptr, 103},     // KEY_UP
    {21, 7, 3, Face::Caption, "INFO", 358},        // KEY_INFO
    {22, 8, 1, Face::ChevronLeft, nullptr, 105},   // KEY_LEFT
    {23, 8, 2, Face::Caption, "OK", 352},          // KEY_OK
    {24, 8, 3, Face::ChevronRight, nullptr, 106},  // KEY_RIGHT
    {25, 9, 1, Face::Caption, "EXIT", 174},        // KEY_EXIT
    {26, 9, 2, Face::ChevronDown, nullptr, 108},   // KEY_DOWN
    {27, 9, 3, Face::Caption, "EPG", 365},         // KEY_EPG
    {28, 10, 1, Face::Red, nullptr, 398},          // KEY_RED
    {29, 10, 2, Face::Green, nullptr, 399},        // KEY_GREEN
    {30, 10, 3, Face::Yellow, nullptr, 400},       // KEY_YELLOW
    {31, 10, 4, Face::Blue, nullptr, 401},         // KEY_BLUE
}};

int buttonRow(int button)
{
    if (button <= FixedButtonCount)
        return FixedKeys[button - 1].row;
    return button < FirstUserButton + 3 ? 11 : 12;
}

int buttonColumn(int button)
{
    if (button <= FixedButtonCount)
        return FixedKeys[button - 1].column;
    return (button - FirstUserButton) % 3 + 1;
}

namespace {

// The keys that send what a fixed button sends: the cursor keys, as their
// chevrons; Enter and Space as "OK"; Esc as "EXIT".
struct CursorKey {
    Qt::Key key;
    int button;
};

struct CharacterKey {
    int character;
    int button;
};

const std::array<CursorKey, 4> CursorKeys = {{
    {Qt::Key_Left, 22},
    {Qt::Key_Up, 20},
    {Qt::Key_Right, 24},
    {Qt::Key_Down, 26},
}};

const std::array<CharacterKey, 3> CharacterKeys = {{
    {13, 23},  // Enter
    {32, 23},  // Space
    {27, 25},  // Esc
}};

qint32 codeOfButton(int button)
{
    return FixedKeys[button - 1].code;
}

}  // namespace

std::optional<qint32> codeForKeyDown(int key)
{
    for (const CursorKey &k : CursorKeys) {
        if (k.key == key)
            return codeOfButton(k.button);
    }
    return std::nullopt;
}

std::optional<qint32> codeForCharacter(int character)
{
    for (const CharacterKey &k : CharacterKeys) {
        if (k.character == character)
            return codeOfButton(k.button);
    }
    return std::nullopt;
}

const std::array<CodeReference, 16> CodeReferenceList = {{
    {"F1 =", 59},
    {"F2 =", 60},
    {"F3 =", 61},
    {"PAUSE =", 119},
    {"STOP =", 128},
    {"HELP =", 138},
    {"SLEEP =", 142},
    {"WWW =", 150},
    {"RECORD =", 167},
    {"PLAY =", 207},
    {"VMODE =", 227},
    {"FAVORITES =", 364},
    {"SUBTITLE =", 370},
    {"SAT =", 381},
    {"NEXT =", 407},
    {"PREVIOUS =", 412},
}};

QByteArray codeReferenceNames()
{
    QByteArrayList names;
    for (const CodeReference &r : CodeReferenceList)
        names << r.name;
    return names.join('\n');
}

QByteArray codeReferenceCodes()
{
    QByteArrayList codes;
    for (const CodeReference &r : CodeReferenceList)
        codes << QByteArray::number(r.code);
    return codes.join('\n');
}

const std::array<PresetButton, UserButtonCount> ExamplePreset = {{
    {"FAV", "FAVORITES ="},
    {"WWW", "WWW ="},
    {"SAT", "SAT ="},
    {"VMODE", "VMODE ="},
    {"PREV", "PREVIOUS ="},
    {"NEXT", "NEXT ="},
}};

QByteArray presetCode(const PresetButton &button)
{
    for (const CodeReference &r : CodeReferenceList) {
        if (qstrcmp(r.name, button.reference) == 0)
            return QByteArray::number(r.code);
    }
    Q_UNREACHABLE();
}
