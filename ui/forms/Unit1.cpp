#include "Unit1.h"

#include "RemoteLayout.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "command/CommandClient.h"
#include "command/CommandUrl.h"
#include "desktop/ErrorHandler.h"
#include "desktop/Placement.h"
#include "desktop/RemoteLook.h"
#include "settings/LockRetry.h"
#include "settings/SettingsText.h"
#include "widgets/SpeedButton.h"
#include "widgets/StaticText.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>

namespace {

// The character a key types, as the window's character input sees it
// (Ctrl+M is 13, Ctrl+[ is 27); -1 when it types none. With Alt held a key
// types no character: it is a menu or access key.
int typedCharacter(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return -1;
    if (modifiers & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return key - Qt::Key_A + 1;
        switch (key) {
        case Qt::Key_BracketLeft: return 27;
        case Qt::Key_Backslash: return 28;
        case Qt::Key_BracketRight: return 29;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 10;
        case Qt::Key_Space: return 32;
        default: return -1;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    default: break;
    }
    const QString text = event->text();
    return text.size() == 1 ? text[0].unicode() : -1;
}

}  // namespace

TForm1::TForm1(SettingsFile settingsFile, QWidget *parent) : QWidget(parent), settings_(std::move(settingsFile))
{
    setObjectName(QStringLiteral("Form1"));
    setAccessibleRole(staticMetaObject, QAccessible::Window);
    setWindowTitle(QStringLiteral("VX Remote Control"));
    setDialogLook(this, remotelayout::ClientSize);
    setFocusPolicy(Qt::StrongFocus);

    NMHTTP1 = new CommandClient(this);
    NMHTTP1->setObjectName(QStringLiteral("NMHTTP1"));
    connect(NMHTTP1, &CommandClient::failed, this, [](const QString &message) { showError(message); });

    StaticText1 = new StaticText(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(2, 2, 140, 30);

    createButtons();
    createMenu();

    FormCreate();
    centreWhenShown(this, Centring::OnDesktop);
}

void TForm1::createButtons()
{
    for (int n = 1; n <= ButtonCount; ++n) {
        const bool fixed = n <= FixedButtonCount;
        auto *button = new SpeedButton(fixed ? FixedKeys[n - 1].face : Face::Caption, this);
        button->setObjectName(QStringLiteral("SpeedButton%1").arg(n));
        button->setGeometry(remotelayout::buttonPlace(buttonRow(n), buttonColumn(n)));
        if (fixed) {
            if (FixedKeys[n - 1].caption)
                button->setCaption(QString::fromLatin1(FixedKeys[n - 1].caption));
            button->setCode(FixedKeys[n - 1].code);
        } else {
            button->setNameWhenBlank(QStringLiteral("User button %1, not set").arg(n - FirstUserButton + 1));
        }
        connect(button, &SpeedButton::clicked, this, [this, button] { SpeedButton1Click(button); });
        connect(button, &SpeedButton::clickedLong, this, [this, button] { SendCommand(button->code(), true); });
        SpeedButtons[n - 1] = button;
    }
}

void TForm1::createMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto *boxGroup = new QActionGroup(this);
    for (int n = 1; n <= BoxCount; ++n) {
        QAction *item = PopupMenu1->addAction(QString());
        item->setObjectName(QStringLiteral("N%1").arg(n) + QLatin1Char('1'));
        item->setCheckable(true);
        item->setData(n);
        boxGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { N11Click(item); });
        boxItems_[n - 1] = item;
    }
    PopupMenu1->addSeparator();
    AOT = PopupMenu1->addAction(QStringLiteral("Allways on Top"), this, &TForm1::AOTClick);
    AOT->setObjectName(QStringLiteral("AOT"));
    AOT->setCheckable(true);
    PopupMenu1->addSeparator();
    const auto entry = [this](const char *name, const char *caption, void (TForm1::*handler)()) {
        QAction *item = PopupMenu1->addAction(QString::fromLatin1(caption), this, handler);
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };
    Settings1 = entry("Settings1", "Settings...", &TForm1::Settings1Click);
    entry("Help1", "Help...", &TForm1::Help1Click);
    entry("About1", "About...", &TForm1::About1Click);
    entry("Exit1", "Exit", &TForm1::Exit1Click);
}

void TForm1::FormCreate()
{
    // Without a path of its own the remote still works, with no settings
    // kept; a settings file in the current folder would be a stranger's.
    if (settings_.file().path().isEmpty())
        showError(QStringLiteral("The program cannot find its own path, so its settings are not kept"));
    boxItems_[0]->setChecked(true);
    // Another program's lock is waited for from the event loop, the window
    // meanwhile shown with the defaults.
    loading_ = new LockRetry(this);
    startReading(AfterReading::Show);
    if (loading_->waiting())
        showSettings();
}

void TForm1::startReading(AfterReading then)
{
    // No settings dialog meanwhile: it would show values not yet read.
    Settings1->setEnabled(false);
    loading_->start([this, then](OnBusy onBusy) { return readSettings(then, onBusy); });
}

bool TForm1::readSettings(AfterReading then, OnBusy onBusy)
{
    // A box chosen while the start waits stands: the reading keeps it.
    const RemoteSettings::Reading found = settings_.readAgain(onBusy);
    if (found == RemoteSettings::Reading::Busy)
        return false;
    Settings1->setEnabled(true);
    if (found == RemoteSettings::Reading::Unreadable)
        showError(settings_.file().unreadableMessage());
    showSettings();
    if (then == AfterReading::OpenTheDialog && found != RemoteSettings::Reading::Unreadable)
        openSettingsDialog();
    return true;
}

void TForm1::showSettings()
{
    for (int n = 1; n <= UserButtonCount; ++n) {
        SpeedButton *button = SpeedButtons[FirstUserButton - 1 + n - 1];
        const UserButton &settings = settings_.userButton(n);
        button->setCaption(shownText(settings.name));
        button->setCode(settings.code);
    }
    for (int n = 1; n <= BoxCount; ++n)
        boxItems_[n - 1]->setText(QStringLiteral("%1 - ").arg(n) + shownText(settings_.box(n).label));
    showDisplay();
}

void TForm1::showDisplay()
{
    const BoxSlot &box = settings_.box(settings_.selectedBox());
    StaticText1->setText(shownText(box.label) + QLatin1Char('\n') + shownText(box.address));
    // Which box the keys go to, said by a screen reader whenever the window
    // gets the focus: at start, and as the menu or a dialog closes, the box
    // chosen or saved.
    setAccessibleDescription(StaticText1->accessibleName());
}

// Every key press leaves the program here.
void TForm1::SendCommand(qint32 code, bool longPress)
{
    const QByteArray &address = settings_.currentAddress();
    if (address.isEmpty())
        return;
    // Built whole, as the user's address may hold a port or even a path:
    // the client reads host, port and target back out of the URL by its
    // own rules.
    NMHTTP1->get(commandUrl(address, code, longPress));
}

void TForm1::SpeedButton1Click(SpeedButton *button)
{
    const bool longPress = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    SendCommand(button->code(), longPress);
}

bool TForm1::FormKeyDown(int key)
{
    const std::optional<qint32> code = codeForKeyDown(key);
    if (code)
        SendCommand(*code, false);
    return code.has_value();
}

void TForm1::FormKeyPress(int character)
{
    if (const std::optional<qint32> code = codeForCharacter(character))
        SendCommand(*code, false);
}

SpeedButton *TForm1::buttonForAccessKey(const QKeyEvent *event) const
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers != Qt::NoModifier && modifiers != Qt::AltModifier)
        return nullptr;
    QString text = event->text();
    if (text.size() != 1 && event->key() >= Qt::Key_Space && event->key() <= Qt::Key_AsciiTilde)
        text = QChar(event->key());  // some platforms give no text with Alt
    if (text.size() != 1 || text[0].category() == QChar::Other_Control)
        return nullptr;
    const QChar typed = text[0].toUpper();
    if (typed == QLatin1Char(' ') && modifiers == Qt::AltModifier)
        return nullptr;
    for (int n = FirstUserButton; n <= ButtonCount; ++n) {
        const QChar key = SpeedButtons[n - 1]->accessKey();
        if (!key.isNull() && key.toUpper() == typed)
            return SpeedButtons[n - 1];
    }
    return nullptr;
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (event->key() == Qt::Key_Menu || shiftF10) {
        openPopupMenu(mapToGlobal(QPoint(0, 0)));
        return;
    }
    if (FormKeyDown(event->key()))
        return;
    if (SpeedButton *button = buttonForAccessKey(event)) {
        button->click();
        return;
    }
    const int character = typedCharacter(event);
    if (character >= 0)
        FormKeyPress(character);
    else
        QWidget::keyPressEvent(event);
}

void TForm1::contextMenuEvent(QContextMenuEvent *event)
{
    openPopupMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(0, 0)));
}

void TForm1::openPopupMenu(const QPoint &globalPos)
{
    PopupMenu1->setFont(desktopTextFont());
    PopupMenu1->popup(globalPos);
}

void TForm1::N11Click(QAction *item)
{
    item->setChecked(true);
    settings_.selectBox(item->data().toInt());
    showDisplay();
}

void TForm1::AOTClick()
{
    setTopmost(this, AOT->isChecked());
}

void TForm1::Settings1Click()
{
    // The dialog shows what the file holds: it is read first, and where it
    // cannot be, the user is told so and nothing opens.
    startReading(AfterReading::OpenTheDialog);
}

void TForm1::openSettingsDialog()
{
    auto *dialog = new TForm2(settings_, this);
    connect(dialog, &TForm2::settingsSaved, this, &TForm1::showSettings);
    showPlaced(dialog, [dialog] { dialog->open(); });
}

void TForm1::Help1Click()
{
    auto *help = new TForm3(this);
    showPlaced(help, [help] { help->open(); });
}

void TForm1::About1Click()
{
    auto *about = new TForm4(this);
    showPlaced(about, [about] { about->open(); });
}

void TForm1::Exit1Click()
{
    close();
}

bool TForm1::lookupRunning() const
{
    return NMHTTP1->lookupRunning();
}

void TForm1::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // Its font once it is on the screen: finding the font takes longer than
    // the rest of the start, and nothing is laid out by it here.
    if (visible && !fontSet_) {
        fontSet_ = true;
        setFont(remoteFont());
    }
}

// The window takes the keys but shows no focus: QWidget's handlers would
// repaint it, every button with it, each time it becomes active or not.
void TForm1::focusInEvent(QFocusEvent *event)
{
    event->accept();
}

void TForm1::focusOutEvent(QFocusEvent *event)
{
    event->accept();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    NMHTTP1->disconnectFromHost();
}
