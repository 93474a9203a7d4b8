#include "Unit2.h"

#include "desktop/ErrorHandler.h"
#include "desktop/Placement.h"
#include "desktop/RemoteLook.h"
#include "settings/LockRetry.h"
#include "settings/RemoteSettings.h"
#include "settings/SettingsText.h"
#include "widgets/Announcer.h"
#include "widgets/ReferenceList.h"
#include "widgets/StringGrid.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Both grids: the fixed column of row numbers, then a row's two texts
// (label and address; name and code). The fixed header row comes on top
// of the rows.
constexpr int GridColumns = 3;

}  // namespace

TForm2::Cell TForm2::cellOf(int key) const
{
    const SettingsKey &k = SettingsKeys[size_t(key)];
    switch (k.slot) {
    case Slot::BoxLabel: return {StringGrid1, 1, k.number};
    case Slot::BoxAddress: return {StringGrid1, 2, k.number};
    case Slot::ButtonName: return {StringGrid2, 1, k.number};
    case Slot::ButtonCode: return {StringGrid2, 2, k.number};
    }
    Q_UNREACHABLE();
}

TForm2::TForm2(RemoteSettings &settings, QWidget *parent) : QDialog(parent), settings_(settings)
{
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Settings"));
    setDialogLook(this, QSize(248, 405));
    setFont(remoteFont());

    auto *boxLabel = new QLabel(QStringLiteral("Box settings:"), this);
    boxLabel->move(8, 8);
    boxLabel->adjustSize();

    StringGrid1 = new StringGrid(GridColumns, BoxCount + 1, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(8, 32, 232, 99);
    StringGrid1->setAccessibleName(QStringLiteral("Box settings"));
    // The label names the grid, so a screen reader does not read it as a loose text too.
    boxLabel->setBuddy(StringGrid1);

    auto *topLine = new BevelLine(this);
    topLine->setGeometry(4, 142, 240, 2);

    auto *buttonsLabel = new QLabel(QStringLiteral("Last 6 button:"), this);
    buttonsLabel->move(8, 152);
    buttonsLabel->adjustSize();

    reference_ = new ReferenceList(this);

    StringGrid2 = new StringGrid(GridColumns, UserButtonCount + 1, this);
    StringGrid2->setObjectName(QStringLiteral("StringGrid2"));
    StringGrid2->setGeometry(8, 176, 129, 137);
    StringGrid2->setAccessibleName(QStringLiteral("Last 6 button"));
    buttonsLabel->setBuddy(StringGrid2);

    const auto button = [this](const char *name, const char *caption, QRect geometry) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        b->setAutoDefault(false);  // Enter presses a button only when it has the focus
        return b;
    };
    Button3 = button("Button3", "Example", QRect(8, 332, 64, 25));
    Button4 = button("Button4", "Clear", QRect(72, 332, 64, 25));
    auto *bottomLine = new BevelLine(this);
    bottomLine->setGeometry(4, 368, 240, 2);
    Button1 = button("Button1", "Save settings", QRect(32, 376, 75, 25));
    Button2 = button("Button2", "Cancel", QRect(144, 376, 75, 25));

    setTabOrder(StringGrid1, StringGrid2);
    setTabOrder(StringGrid2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::reject);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(StringGrid1, &StringGrid::escapePressed, this, &TForm2::reject);
    connect(StringGrid2, &StringGrid::escapePressed, this, &TForm2::reject);

    saving_ = new LockRetry(this);
    // "Example" and "Clear" change six rows away from the focus.
    announcer_ = new Announcer(this);

    FormCreate();
    for (StringGrid *grid : {StringGrid1, StringGrid2}) {
        connect(grid, &QTableWidget::itemChanged, this,
                [this, grid](QTableWidgetItem *item) { cellChanged(grid, item->column() + 1, item->row() + 1); });
    }
    StringGrid1->setFocus();
    centreWhenShown(this, Centring::OnDesktop);
}

void TForm2::FormCreate()
{
    StringGrid1->setColumnWidths({12, 112, 100});
    StringGrid1->setRowHeight(18);
    StringGrid1->setCell(1, 0, QStringLiteral("Label"));
    StringGrid1->setCell(2, 0, QStringLiteral("IP address"));
    for (int n = 1; n <= BoxCount; ++n)
        StringGrid1->setCell(0, n, QString::number(n));

    StringGrid2->setColumnWidths({12, 80, 30});
    StringGrid2->setRowHeight(18);
    StringGrid2->setCell(1, 0, QStringLiteral("Button name"));
    StringGrid2->setCell(2, 0, QStringLiteral("Code"));
    for (int n = 1; n <= UserButtonCount; ++n)
        StringGrid2->setCell(0, n, QString::number(n));

    shownBytes_ = settings_.shown();
    for (int key = 0; key < KeyCount; ++key) {
        const Cell cell = cellOf(key);
        cell.grid->setCell(cell.column, cell.row, shownText(shownBytes_[size_t(key)]));
    }

    reference_->fill(QString::fromLatin1(codeReferenceNames()).split(QLatin1Char('\n')),
                     QString::fromLatin1(codeReferenceCodes()).split(QLatin1Char('\n')), 217, 220, 152);
}

void TForm2::Button3Click()
{
    for (int n = 1; n <= UserButtonCount; ++n)
        fillButtonRow(n, QString::fromLatin1(ExamplePreset[n - 1].name),
                      QString::fromLatin1(presetCode(ExamplePreset[n - 1])));
    announcer_->announce(QStringLiteral("Rows 1 to 6 filled with the example set"));
}

void TForm2::Button4Click()
{
    for (int n = 1; n <= UserButtonCount; ++n)
        fillButtonRow(n, QString(), QStringLiteral("0"));
    announcer_->announce(QStringLiteral("Rows 1 to 6 cleared"));
}

void TForm2::fillButtonRow(int n, const QString &name, const QString &code)
{
    for (const auto &[slot, text] : {std::pair{Slot::ButtonName, name}, std::pair{Slot::ButtonCode, code}}) {
        const int key = keyOf(slot, n);
        const Cell cell = cellOf(key);
        cell.grid->setCell(cell.column, cell.row, text);
        // The user's choice even where the cell held it already, which
        // itemChanged does not tell.
        changed_.set(size_t(key));
    }
}

void TForm2::cellChanged(const StringGrid *grid, int column, int row)
{
    for (int key = 0; key < KeyCount; ++key) {
        const Cell cell = cellOf(key);
        if (cell.grid == grid && cell.column == column && cell.row == row)
            changed_.set(size_t(key));
    }
}

void TForm2::Button1Click()
{
    // While a save waits for another program's lock the dialog stays as it
    // is; a second click adds nothing.
    if (!saving_->waiting())
        saving_->start([this](OnBusy onBusy) { return saveCells(onBusy); });
}

bool TForm2::saveCells(OnBusy onBusy)
{
    // The cells as they are now: what was typed while waiting counts too.
    KeyTexts typed;
    for (int key = 0; key < KeyCount; ++key) {
        const Cell cell = cellOf(key);
        typed[size_t(key)] = storedText(cell.grid->cell(cell.column, cell.row), shownBytes_[size_t(key)]);
    }
    bool saved = false;
    const bool failed = reportingErrors([&] { saved = settings_.save(typed, onBusy, changed_); });
    if (!saved && !failed)
        return false;  // another program's lock: later
    // Memory holds what the file holds, also where the save then failed
    // to make it durable; a save that failed before writing left it as it
    // was. The dialog stays with the edits after a failure.
    emit settingsSaved();
    if (saved)
        accept();
    return true;
}

void TForm2::done(int result)
{
    // Closed while a save waits: the save does not happen.
    saving_->cancel();
    QDialog::done(result);
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(event);
    }
}
