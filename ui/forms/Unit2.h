#pragma once

#include "settings/RemoteSettings.h"

#include <QDialog>

class Announcer;
class LockRetry;
class QLabel;
class QPushButton;
class ReferenceList;
class StringGrid;

// The settings dialog: edits the four boxes and the six user buttons in two
// grids and saves them. A new one is made for every opening.
class TForm2 : public QDialog
{
    Q_OBJECT

public:
    TForm2(RemoteSettings &settings, QWidget *parent);

    void done(int result) override;

signals:
    // After a save, before the dialog closes (or stays, where the save
    // failed): memory holds what the file holds.
    void settingsSaved();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Where a key's text is edited.
    struct Cell {
        StringGrid *grid;
        int column;
        int row;
    };
    Cell cellOf(int key) const;

    void FormCreate();
    void Button1Click();
    // Whether the cells were saved (or the save failed and said so).
    bool saveCells(OnBusy onBusy);
    void Button3Click();
    void Button4Click();
    // Notes the cell as changed by the user: typed into, or filled by
    // "Example" or "Clear".
    void cellChanged(const StringGrid *grid, int column, int row);
    // Button n's row filled by "Example" or "Clear".
    void fillButtonRow(int n, const QString &name, const QString &code);

    RemoteSettings &settings_;
    StringGrid *StringGrid1;
    StringGrid *StringGrid2;
    ReferenceList *reference_;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    QPushButton *Button4;
    LockRetry *saving_;
    Announcer *announcer_;
    KeySet changed_;
    // The bytes each cell was filled from: a cell left as it was shown
    // writes them again.
    KeyTexts shownBytes_;
};
