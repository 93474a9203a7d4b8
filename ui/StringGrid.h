#pragma once

#include <QList>
#include <QTableWidget>

#include <optional>

// A grid of text cells whose first row and first column are fixed
// (headers), addressed as (column, row) with the fixed ones counted, like
// the grids of the settings dialog. Typed text counts at once, and a cell
// holds one line (line breaks become blanks as they arrive); Tab and
// Shift+Tab walk the editable cells and wrap, so they never leave the grid;
// Ctrl+Tab and Ctrl+Shift+Tab move the focus out of it, as in any Qt
// widget that keeps Tab for itself.
class StringGrid : public QTableWidget
{
    Q_OBJECT

public:
    // Sizes count the fixed row and column.
    StringGrid(int columnCount, int rowCount, QWidget *parent = nullptr);

    // Widths of all columns and the height of all rows, grid line not counted.
    void setColumnWidths(const QList<int> &widths);
    void setRowHeight(int height);

    bool isEditing() const { return state() == EditingState; }

    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString &text);

    // Ends an edit in progress and gives the focus to the next control of
    // the window, or the one before.
    void leave(bool forward);

signals:
    // Esc, also while a cell is being edited.
    void escapePressed();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showFocus(bool focused);
    void fillBox();

    QColor strongHighlight_;
    QColor strongHighlightedText_;
    std::optional<bool> focusShown_;  // what the palette shows now
};
