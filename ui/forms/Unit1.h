#pragma once

#include "settings/RemoteSettings.h"

#include <QWidget>

#include <array>

class CommandClient;
class LockRetry;
class QAction;
class QMenu;
class SpeedButton;
class StaticText;

// The main remote window: a two-line display of the current box and 37
// buttons that each send one key code to it.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // With the settings file beside the program, or another one (tests).
    explicit TForm1(SettingsFile settingsFile = SettingsFile::besideProgram(), QWidget *parent = nullptr);

    RemoteSettings &settings() { return settings_; }

    // Whether a host-name lookup of a command still runs.
    bool lookupRunning() const;

    // Puts RemoteSettings on the window: user buttons, box menu captions,
    // display.
    void showSettings();

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void createButtons();
    void createMenu();
    void FormCreate();
    // Reads the settings file and shows what it holds, waiting for another
    // program's lock from the event loop; then, for the dialog, opens it
    // where the file could be read.
    enum class AfterReading { Show, OpenTheDialog };
    void startReading(AfterReading then);
    // Whether the reading is over: read, or found unreadable and said so.
    bool readSettings(AfterReading then, OnBusy onBusy);
    void FormClose();
    // Whether the key was one the window sends a code for.
    bool FormKeyDown(int key);
    void FormKeyPress(int character);
    void SpeedButton1Click(SpeedButton *button);
    void N11Click(QAction *item);
    void AOTClick();
    void Settings1Click();
    void openSettingsDialog();
    void Help1Click();
    void About1Click();
    void Exit1Click();

    void SendCommand(qint32 code, bool longPress);
    void showDisplay();
    void openPopupMenu(const QPoint &globalPos);
    SpeedButton *buttonForAccessKey(const QKeyEvent *event) const;

    RemoteSettings settings_;
    CommandClient *NMHTTP1;
    StaticText *StaticText1;
    std::array<SpeedButton *, ButtonCount> SpeedButtons{};
    QMenu *PopupMenu1;
    std::array<QAction *, BoxCount> boxItems_{};  // N11, N21, N31, N41
    QAction *AOT;
    QAction *Settings1;
    LockRetry *loading_;
    bool fontSet_ = false;
};
