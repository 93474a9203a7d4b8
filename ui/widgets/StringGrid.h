#pragma once

#include <QList>
#include <QRect>
#include <QTableWidget>

#include <optional>

class QPainter;

// Where a grid's frame, lines and cells lie, in device pixels of its
// window: whole pixels at any scale, every grid line as wide as the others
// and every row as high. Qt's item views place them on logical pixels,
// which at 125 % or 150 % fall between device pixels, so the grid keeps
// its geometry here alone and tells Qt's headers nothing.
struct GridGeometry {
    int edge = 0;        // the sunken frame, two rings of `line` each
    int line = 0;        // a grid line, after each column and each row
    QList<int> columns;  // each column's first pixel, then the end of the last line
    QList<int> rows;     // each row's first pixel, then the end of the last line

    // A cell without its lines; indexes count the fixed row and column.
    QRect cell(int column, int row) const;
};

// box: the grid's box in device pixels; widths: each column's logical
// width, grid line not counted; rowHeight: logical, line not counted;
// ratio: device pixels per logical one. Rows that would not fit get a
// smaller height, all alike; what is left beside the last column and below
// the last row stays empty.
GridGeometry gridGeometry(const QRect &box, const QList<int> &widths, int rowHeight, int rowCount, qreal ratio);

// A grid of text cells whose first row and first column are fixed
// (headers), addressed as (column, row) with the fixed ones counted, like
// the grids of the settings dialog. Typed text counts at once, and a cell
// holds one line (line breaks become spaces as they arrive); Tab and
// Shift+Tab walk the editable cells and wrap, so they never leave the grid;
// Ctrl+Tab and Ctrl+Shift+Tab move the focus out of it, as in any Qt
// widget that keeps Tab for itself. It draws itself, frame and fixed cells
// included, by its GridGeometry.
class StringGrid : public QTableWidget
{
    Q_OBJECT

public:
    // Sizes count the fixed row and column.
    StringGrid(int columnCount, int rowCount, QWidget *parent = nullptr);

    // Widths of all columns and the height of all rows, grid line not counted.
    void setColumnWidths(const QList<int> &widths);
    void setRowHeight(int height);

    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString &text);

    // Ends an edit in progress and gives the focus to the next control of
    // the window, or the one before.
    void leave(bool forward);

    // Where the cells lie now, in device pixels of the window.
    GridGeometry geometryNow() const;

    // A cell's whole logical pixels in the viewport, within its lines.
    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    // Esc, also while a cell is being edited.
    void escapePressed();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    // Device pixels, given to the painter in the viewport's logical ones:
    // every edge falls on a whole device pixel.
    struct DevicePainter {
        QPainter &painter;
        qreal ratio;
        QPointF origin;
        QRectF logical(const QRect &device) const;
        void fill(const QRect &device, const QColor &colour) const;
    };
    void paintFrame(const DevicePainter &device, const GridGeometry &grid) const;
    void paintCell(const DevicePainter &device, const GridGeometry &grid, int column, int row) const;
    void paintLines(const DevicePainter &device, const GridGeometry &grid) const;

    void takeKeysAsAGrid();
    void drawItsOwnHeaders(int columnCount, int rowCount);
    void showFocus(bool focused);
    // The viewport's top left in device pixels of the window, and the whole
    // device pixels it holds.
    QPointF deviceOrigin() const;
    QRect deviceBox() const;
    // A device position in the viewport's cells, fixed ones counted; -1 outside.
    std::pair<int, int> cellAt(const QPointF &device) const;

    QList<int> widths_;
    int rowHeight_ = 18;
    QColor strongHighlight_;
    QColor strongHighlightedText_;
    std::optional<bool> focusShown_;  // what the palette shows now
};
