#include "forms/Unit2.h"
#include "settings/IniText.h"
#include "support/PaintCounter.h"
#include "support/RemoteFixture.h"
#include "widgets/SpeedButton.h"
#include "widgets/StaticText.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Box1 = "[Box1]\r\nLabel=Living\r\nIP=192.0.2.1\r\n";

QByteArray padding(qsizetype size, const QByteArray &lineBreak = "\r\n")
{
    // Unknown sections of the size asked for, as other programs might leave.
    QByteArray out;
    out.reserve(size + 64);
    for (int n = 0; out.size() < size; ++n)
        out += "[Other" + QByteArray::number(n) + "]" + lineBreak + "key=" + QByteArray(40, 'p') + lineBreak;
    out.truncate(size);
    return out + lineBreak;
}

}  // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void dripKeepsTheWindowWorking();
    void hostileSettingsFiles_data();
    void hostileSettingsFiles();
    void unknownBytesSurviveTheDialog();
};

void TestFaults::dripKeepsTheWindowWorking()
{
    RemoteFixture f;
    f.receiver.setBehaviour(TestReceiver::Drip);
    f.writeSettings("[Box1]\r\nIP=" + f.receiver.address() + "\r\n");
    TForm1 &form = f.start();
    PaintCounter counter;
    auto *display = f.child<StaticText>(u"StaticText1"_s);
    display->installEventFilter(&counter);

    QTest::mouseClick(f.child(u"SpeedButton20"_s), Qt::LeftButton);
    QTRY_COMPARE(f.receiver.requests().size(), 1);
    QTRY_VERIFY(f.receiver.bytesSent() >= 3);  // a few bytes of the reply have dripped in
    QVERIFY(f.client().isBusy());

    // The window repaints and takes clicks and menu choices meanwhile.
    display->update();
    QTRY_VERIFY(counter.paints > 0);
    f.child<QAction>(u"N21"_s)->trigger();
    f.child<QAction>(u"N11"_s)->trigger();
    QTest::mouseClick(f.child(u"SpeedButton26"_s), Qt::LeftButton);
    QCOMPARE(f.errors, QStringList{u"Already connected"_s});
    QVERIFY(!f.client().isBusy());

    f.receiver.setBehaviour(TestReceiver::Answer);
    QTest::keyClick(&form, Qt::Key_Right);
    QVERIFY(f.settle());
    QCOMPARE(f.receiver.commands(), (QList<QByteArray>{"103", "106"}));
    QCOMPARE(f.errors.size(), 1);
}

void TestFaults::hostileSettingsFiles_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("label");    // box 1's label once loaded
    QTest::addColumn<QByteArray>("address");  // box 1's address once loaded

    // A NUL would end the value for the Windows side: a label that holds one
    // (a damaged file) keeps its line as it is, and the other keys save.
    QTest::newRow("NUL bytes") << QByteArray("[Box1]\r\nLabel=a\0b\r\nIP=192.0.2.1\r\n\0\0[x", 36) << QByteArray("a\0b", 3)
                               << "192.0.2.1"_ba;
    QTest::newRow("CR-only lines") << "[Box1]\rLabel=Living\rIP=192.0.2.1\r"_ba << "Living"_ba << "192.0.2.1"_ba;
    // Notepad's "UTF-8": the mark is no part of the first line, and stays.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + Box1 << "Living"_ba << "192.0.2.1"_ba;
    QTest::newRow("invalid UTF-8") << "[Box1]\r\nLabel=K\xFC" "che\xC0\r\nIP=192.0.2.1\r\n"_ba << "K\xFC" "che\xC0"_ba
                                   << "192.0.2.1"_ba;
    QTest::newRow("10 MiB single line") << "[Box1]\r\nLabel=" + QByteArray(10 << 20, 'L') + "\r\nIP=192.0.2.1\r\n"
                                        << QByteArray(2047, 'L') << "192.0.2.1"_ba;
    QTest::newRow("10 MiB of other sections") << padding(10 << 20) + Box1 << "Living"_ba << "192.0.2.1"_ba;
    // A line break is never searched past its line: CR-only files read in linear time.
    QTest::newRow("CR-only, 10 MiB of other sections") << padding(10 << 20, "\r") + "[Box1]\rLabel=Living\rIP=192.0.2.1\r"
                                                      << "Living"_ba << "192.0.2.1"_ba;
    QTest::newRow("binary noise") << QByteArray(4096, '\xFF') + "\n[Box1\nIP=192.0.2.1" << QByteArray() << "192.0.2.1"_ba;
    // clang-format on
}

void TestFaults::hostileSettingsFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, address);

    RemoteFixture f;
    f.writeSettings(file);
    TForm1 &form = f.start();
    QCOMPARE(form.settings().box(1).label, label);
    QCOMPARE(form.settings().currentAddress(), address);

    // Saving keeps every byte it does not own.
    const KeyTexts typed = {form.settings().box(1).label, form.settings().box(1).address, "Bedroom", "192.0.2.2"};
    const KeySet box2 = KeySet().set(size_t(keyOf(Slot::BoxLabel, 2))).set(size_t(keyOf(Slot::BoxAddress, 2)));
    form.settings().save(typed, OnBusy::Fail, box2);
    const QByteArray saved = f.readSettings();
    const IniText ini(saved);
    if (label.contains('\0'))
        QVERIFY(saved.startsWith(QByteArray("[Box1]\r\nLabel=a\0b\r\n", 19)));
    QCOMPARE(ini.value("Box2", "IP"), std::optional<QByteArray>("192.0.2.2"));
    QCOMPARE(ini.value("Buttons", "Code6"), std::optional<QByteArray>(""));
    QCOMPARE(ini.value("Box1", "Label"), std::optional<QByteArray>(label));
    const qsizetype other = file.indexOf("[Other");
    if (other >= 0) {
        const QByteArray section = file.mid(other, file.indexOf("[Other", other + 1) - other);
        QVERIFY(saved.contains(section));
        QVERIFY(saved.size() >= file.size());
    }
}

void TestFaults::unknownBytesSurviveTheDialog()
{
    // A label that is not UTF-8 goes through the dialog unchanged when
    // nobody edits it.
    RemoteFixture f;
    const QByteArray label = "K\xFC"
                             "che \xE2\x80\x93 \xC0\xFF";
    f.writeSettings("[Box1]\r\nLabel=" + label + "\r\nIP=192.0.2.1\r\n");
    f.start();
    TForm2 *dialog = f.openSettings();
    QVERIFY(dialog);
    dialog->findChild<QPushButton *>(u"Button1"_s)->click();
    QCOMPARE(IniText(f.readSettings()).value("Box1", "Label"), std::optional<QByteArray>(label));
    QCOMPARE(f.form().settings().box(1).label, label);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
