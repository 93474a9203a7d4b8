/*
 * Checks the key code tables against each other and the button numbering against the layout. One
 * test looks up six names in CodeReferenceList and compares their codes with ExamplePreset, the
 * other walks the button numbers from 1 upwards.
 */
#include "KeyCodes.h"

#include <QSet>
#include <QTest>

class TestKeyCodes : public QObject
{
    Q_OBJECT

private slots:
    void examplePresetMatchesReferenceList();
    void buttonsFillTheLayout();
};

void TestKeyCodes::examplePresetMatchesReferenceList()
{
    const auto reference = [](const char *name) {
        for (const CodeReference &r : CodeReferenceList) {
            if (qstrcmp(r.name, name) == 0)
                return QByteArray::number(r.code);
        }
        // A name missing from the list gives an empty array, which no preset code with digits
        // equals.
        return QByteArray();
    };
    const char *names[UserButtonCount] = {"FAVORITES =", "WWW =", "SAT =", "VMODE =", "PREVIOUS =", "NEXT ="};
    for (int i = 0; i < UserButtonCount; ++i)
        QCOMPARE(QByteArray(ExamplePreset[i].code), reference(names[i]));
}

void TestKeyCodes::buttonsFillTheLayout()
{
    // Every place of the twelve rows holds exactly one button, numbered in
    // reading order.
    QSet<std::pair<int, int>> places;
    int previous = 0;
    for (int button = 1; button <= ButtonCount; ++button) {
        const int row = buttonRow(button), column = buttonColumn(button);
        // Row 10, column 4 gives 104 and row 11, column 1 gives 111, so a rising number means
        // reading order.
        QVERIFY(row * 10 + column > previous);
        previous = row * 10 + column;
        QVERIFY(column >= 1 && column <= (row == 10 ? 4 : 3));
        places.insert({row, column});
        if (button <= FixedButtonCount)
            QCOMPARE(FixedKeys[button - 1].button, button);
    }
    QCOMPARE(places.size(), ButtonCount);
}

QTEST_GUILESS_MAIN(TestKeyCodes)
#include "tst_keycodes.moc"
