#include "KeyCodes.h"

#include <QByteArrayList>

namespace {

// The keys that send what a fixed button sends, the button known by its
// face: the cursor keys as their chevrons; Enter and Space as "OK", Esc
// as "EXIT".
struct CursorKey {
    Qt::Key key;
    Face face;
};

struct CharacterKey {
    int character;
    const char *caption;
};

const std::array<CursorKey, 4> CursorKeys = {{
    {Qt::Key_Left, Face::ChevronLeft},
    {Qt::Key_Up, Face::ChevronUp},
    {Qt::Key_Right, Face::ChevronRight},
    {Qt::Key_Down, Face::ChevronDown},
}};

const std::array<CharacterKey, 3> CharacterKeys = {{
    {13, "OK"},    // Enter
    {32, "OK"},    // Space
    {27, "EXIT"},  // Esc
}};

qint32 codeOf(Face face, const char *caption = nullptr)
{
    for (const RemoteKey &k : FixedKeys) {
        if (k.face == face && (!caption || qstrcmp(k.caption, caption) == 0))
            return k.code;
    }
    Q_UNREACHABLE();
}

}  // namespace

std::optional<qint32> codeForKeyDown(int key)
{
    for (const CursorKey &k : CursorKeys) {
        if (k.key == key)
            return codeOf(k.face);
    }
    return std::nullopt;
}

std::optional<qint32> codeForCharacter(int character)
{
    for (const CharacterKey &k : CharacterKeys) {
        if (k.character == character)
            return codeOf(Face::Caption, k.caption);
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
