/*
 * Presents a table widget as a grid whose row 0 and column 0 are the headers, so public
 * coordinates are one higher than the table's own. Typing passes from the cell editor through the
 * delegate into the model at each keystroke, which lets leave() drop the editor without saving
 * first. Esc and the leaving keys are caught in two places, the delegate's filter while a cell is
 * edited and keyPressEvent() otherwise. Size setters end in fillBox(), which stretches the last
 * column and row over the space left.
 */
#include "StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// The table draws its grid line inside a section, so each requested size grows by this much.
constexpr int GridLine = 1;

// A cell holds one line: a pasted line break (or a NUL, which would end the
// text in the file) becomes a blank.
QString oneLine(QString text)
{
    // Works on its own copy and swaps one character for one, so the length and any cursor position
    // stay valid.
    for (QChar &c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    return text;
}

// +1 for Ctrl+Tab, -1 for Ctrl+Shift+Tab, which leave the grid; 0 else.
int leavingDirection(const QKeyEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return 0;
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier))
        return 1;
    // Shift+Tab usually arrives as Backtab, but Tab with Shift held counts the same.
    return event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Tab ? -1 : 0;
}

// Commits every keystroke, so the model always holds what is typed, and
// lets Esc through to the grid instead of only ending the edit.
class CellDelegate : public QStyledItemDelegate
{
public:
    CellDelegate(StringGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setFrame(false);
            // textEdited reports the user's edits only, so the setText() below does not call this
            // again.
            connect(line, &QLineEdit::textEdited, this, [this, line](const QString &text) {
                const QString single = oneLine(text);
                if (single != text) {
                    // setText() moves the cursor to the end; without putting it back, a paste in
                    // mid-text would make typing go on in the wrong place.
                    const int cursor = line->cursorPosition();
                    line->setText(single);
                    line->setCursorPosition(cursor);
                }
                // createEditor() is const while the commitData signal is not, hence the cast.
                const_cast<CellDelegate *>(this)->commitData(line);
            });
        }
        return editor;
    }

protected:
    bool eventFilter(QObject *editor, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Returning true keeps the key from the base filter, which would close the editor and
            // drop the edit.
            if (key->key() == Qt::Key_Escape) {
                emit grid_->escapePressed();
                return true;
            }
            if (const int direction = leavingDirection(key)) {
                grid_->leave(direction > 0);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    StringGrid *grid_;
};

}  // namespace

// The fixed row and column become headers, not cells: StringGrid(5, 4) makes a table of 3 rows by
// 4 columns.
StringGrid::StringGrid(int columnCount, int rowCount, QWidget *parent) : QTableWidget(rowCount - 1, columnCount - 1, parent)
{
    setItemDelegate(new CellDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);
    for (QHeaderView *header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        // Lets narrow columns keep the width asked for instead of being raised to the style's
        // minimum.
        header->setMinimumSectionSize(1);
        header->setHighlightSections(false);
        header->setSectionsClickable(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    horizontalHeader()->setStretchLastSection(false);
    // cell() and setCell() use the items without a null test, so every header section and cell
    // needs one from the start.
    for (int c = 0; c < columnCount - 1; ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem);
    for (int r = 0; r < rowCount - 1; ++r) {
        setVerticalHeaderItem(r, new QTableWidgetItem);
        for (int c = 0; c < columnCount - 1; ++c)
            setItem(r, c, new QTableWidgetItem);
    }
    setCurrentCell(0, 0);

    // The current cell shows strongly only where typing goes: in the grid
    // that has the focus, or its cell editor.
    const QPalette own = palette();
    // Read before the first showFocus(), which overwrites these palette entries; read later, they
    // would already be the pale blend.
    strongHighlight_ = own.color(QPalette::Highlight);
    strongHighlightedText_ = own.color(QPalette::HighlightedText);
    showFocus(false);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { showFocus(now && (now == this || isAncestorOf(now))); });
}

void StringGrid::showFocus(bool focused)
{
    // Empty until the constructor's first call, so that one always goes through; later calls that
    // change nothing leave the palette alone.
    if (focusShown_ && *focusShown_ == focused)
        return;
    focusShown_ = focused;
    QColor highlight = strongHighlight_;
    QColor text = strongHighlightedText_;
    if (!focused) {
        const QColor base = palette().color(QPalette::Base);
        // A quarter highlight over three quarters base: a channel of 0.0 on a base of 1.0 becomes
        // 0.75.
        highlight.setRgbF(0.25f * highlight.redF() + 0.75f * base.redF(), 0.25f * highlight.greenF() + 0.75f * base.greenF(),
                          0.25f * highlight.blueF() + 0.75f * base.blueF());
        text = palette().color(QPalette::Text);
    }
    QPalette p = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(p);
}

void StringGrid::leave(bool forward)
{
    // Every keystroke is in the cell already: the editor just goes.
    if (QWidget *editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    // Names the scroll area's version on purpose: the item view's own turns this into a Tab key
    // press while Tab navigation is on, which would only move to another cell.
    QAbstractScrollArea::focusNextPrevChild(forward);
}

void StringGrid::setColumnWidths(const QList<int> &widths)
{
    // The first width belongs to the row header, and each later one to the table column one lower:
    // {40, 100} gives a header of 41 and column 0 a width of 101. An empty list counts as a header
    // width of 0.
    verticalHeader()->setFixedWidth(widths.value(0) + GridLine);
    for (int c = 1; c < widths.size(); ++c)
        setColumnWidth(c - 1, widths[c] + GridLine);
    // Comes last because fillBox() subtracts the header and column sizes just set.
    fillBox();
}

void StringGrid::setRowHeight(int height)
{
    horizontalHeader()->setFixedHeight(height + GridLine);
    verticalHeader()->setDefaultSectionSize(height + GridLine);
    fillBox();
}

void StringGrid::fillBox()
{
    // The last column and row take what the cells leave of the box, so
    // that no empty strip shows at its right or bottom edge.
    const int width = this->width() - 2 * frameWidth() - verticalHeader()->width();
    const int height = this->height() - 2 * frameWidth() - horizontalHeader()->height();
    const int last = columnCount() - 1, lastRow = rowCount() - 1;
    int used = 0;
    for (int c = 0; c < last; ++c)
        used += columnWidth(c);
    // Only ever widens: with 300 available and 250 used, a last column of 40 becomes 50, but one
    // of 60 stays and is cut off by the box.
    if (last >= 0 && width - used > columnWidth(last))
        setColumnWidth(last, width - used);
    const int rowsAbove = lastRow * verticalHeader()->defaultSectionSize();
    // The class's own one-argument setRowHeight() hides the table's, so the base must be named.
    if (lastRow >= 0 && height - rowsAbove > verticalHeader()->defaultSectionSize())
        QTableWidget::setRowHeight(lastRow, height - rowsAbove);
}

QString StringGrid::cell(int column, int row) const
{
    if (row == 0 && column == 0)
        return QString();
    if (row == 0)
        return horizontalHeaderItem(column - 1)->text();
    if (column == 0)
        return verticalHeaderItem(row - 1)->text();
    // Column and row must lie within the sizes given to the constructor; cell(2, 1) reads table
    // row 0, column 1.
    return item(row - 1, column - 1)->text();
}

void StringGrid::setCell(int column, int row, const QString &text)
{
    // The corner has no item: writes to it are dropped, and cell() reads it as empty.
    if (row == 0 && column == 0)
        return;
    if (row == 0)
        horizontalHeaderItem(column - 1)->setText(text);
    else if (column == 0)
        verticalHeaderItem(row - 1)->setText(text);
    else
        item(row - 1, column - 1)->setText(oneLine(text));
}

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext && action != MovePrevious)
        return QTableWidget::moveCursor(action, modifiers);
    // Numbers the cells row by row. In 3 rows of 4, next from cell 11 gives 12 % 12 = 0, and
    // previous from 0 gives 11 % 12 = 11; adding cells - 1 rather than subtracting 1 avoids a
    // negative remainder. The test for no cells avoids dividing by zero.
    const int cells = rowCount() * columnCount();
    if (cells == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    const int at = current.isValid() ? current.row() * columnCount() + current.column() : 0;
    const int next = (at + (action == MoveNext ? 1 : cells - 1)) % cells;
    return model()->index(next / columnCount(), next % columnCount());
}

void StringGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    // Must come before the base class, which would take Tab as a move between cells.
    if (const int direction = leavingDirection(event)) {
        leave(direction > 0);
        return;
    }
    QTableWidget::keyPressEvent(event);
}
