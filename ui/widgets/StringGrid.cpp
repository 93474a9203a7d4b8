#include "StringGrid.h"

#include "GridAccessible.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cmath>

namespace {

constexpr int GridLine = 1;
constexpr int FrameWidth = 2;  // logical, two rings
constexpr int TextIndent = 2;  // logical, from a cell's left

// Whole pixels of a scaled length or place: what the floating point loses
// in the product of a whole number and a scale such as 1.25 does not take
// it below or above the whole number it is.
constexpr qreal Slack = 1e-9;
int wholeBelow(qreal value)
{
    return int(std::floor(value + Slack));
}
int wholeAbove(qreal value)
{
    return int(std::ceil(value - Slack));
}

// A cell holds one line: a pasted line break (or a NUL, which would end the
// text in the file) becomes a space.
QString oneLine(QString text)
{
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
    return event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Tab ? -1 : 0;
}

// Commits every keystroke, so the model always holds what is typed, and
// lets Esc through to the grid instead of only ending the edit.
class CellDelegate : public QStyledItemDelegate
{
public:
    CellDelegate(StringGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // A plain line edit: the default one for text widens itself with what
    // is typed, over the grid line into the next cell; this one stays in
    // its cell and scrolls its text.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *line = new QLineEdit(parent);
        line->setFrame(false);
        // Named as a screen reader says the cell: its column's header, its row.
        line->setAccessibleName(
            QStringLiteral("%1, row %2").arg(grid_->cell(index.column() + 1, 0)).arg(index.row() + 1));
        connect(line, &QLineEdit::textEdited, this, [this, line](const QString &text) {
            const QString single = oneLine(text);
            if (single != text) {
                const int cursor = line->cursorPosition();
                line->setText(single);
                line->setCursorPosition(cursor);
            }
            const_cast<CellDelegate *>(this)->commitData(line);
        });
        return line;
    }

    // Every keystroke comes back from the model as the editor's own text:
    // set again, it would reach a screen reader as a deletion of all and an
    // insertion of all after each character.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (line && line->text() == index.data(Qt::EditRole).toString())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    bool eventFilter(QObject *editor, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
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

StringGrid::StringGrid(int columnCount, int rowCount, QWidget *parent)
    : QTableWidget(rowCount - 1, columnCount - 1, parent)
{
    installGridAccessible();
    setItemDelegate(new CellDelegate(this));
    takeKeysAsAGrid();
    drawItsOwnHeaders(columnCount, rowCount);
    connect(this, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { gridCellTextChanged(this, item->column() + 1, item->row() + 1); });

    // The current cell shows strongly only where typing goes: in the grid
    // that has the focus, or its cell editor.
    const QPalette own = palette();
    strongHighlight_ = own.color(QPalette::Highlight);
    strongHighlightedText_ = own.color(QPalette::HighlightedText);
    showFocus(false);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { showFocus(now && (now == this || isAncestorOf(now))); });
}

void StringGrid::takeKeysAsAGrid()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing starts an edit, with its first key. A click on the current
    // cell starts none: Qt would open that edit only after the double-click
    // interval, dropping the keys typed meanwhile.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);
}

// The fixed row and column are the headers' items, drawn with the cells;
// the frame is drawn with them too.
void StringGrid::drawItsOwnHeaders(int columnCount, int rowCount)
{
    for (QHeaderView *header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setMinimumSectionSize(1);
        header->setHighlightSections(false);
        header->setSectionsClickable(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->hide();
    }
    horizontalHeader()->setStretchLastSection(false);
    setFrameShape(QFrame::NoFrame);
    for (int c = 0; c < columnCount - 1; ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem);
    for (int r = 0; r < rowCount - 1; ++r) {
        setVerticalHeaderItem(r, new QTableWidgetItem);
        for (int c = 0; c < columnCount - 1; ++c)
            setItem(r, c, new QTableWidgetItem);
    }
    setCurrentCell(0, 0);
}

QRect GridGeometry::cell(int column, int row) const
{
    return QRect(QPoint(columns[column], rows[row]), QPoint(columns[column + 1] - line - 1, rows[row + 1] - line - 1));
}

GridGeometry gridGeometry(const QRect &box, const QList<int> &widths, int rowHeight, int rowCount, qreal ratio)
{
    GridGeometry grid;
    // Lines and the frame's rings are whole pixels, as many as the scale
    // holds whole: 1 up to 199 %, 2 at 200 %.
    grid.line = qMax(1, wholeBelow(ratio * GridLine));
    grid.edge = qMax(2, wholeBelow(ratio * FrameWidth)) / 2 * 2;
    const int top = box.top() + grid.edge, bottom = box.bottom() + 1 - grid.edge;
    int x = box.left() + grid.edge;
    for (const int width : widths) {
        grid.columns << x;
        x += qRound(width * ratio) + grid.line;
    }
    grid.columns << x;
    const int pitch = qMin(qRound(rowHeight * ratio) + grid.line, rowCount > 0 ? (bottom - top) / rowCount : 0);
    for (int r = 0; r <= rowCount; ++r)
        grid.rows << top + r * pitch;
    return grid;
}

void StringGrid::showFocus(bool focused)
{
    if (focusShown_ && *focusShown_ == focused)
        return;
    focusShown_ = focused;
    QColor highlight = strongHighlight_;
    QColor text = strongHighlightedText_;
    if (!focused) {
        const QColor base = palette().color(QPalette::Base);
        highlight.setRgbF(0.25f * highlight.redF() + 0.75f * base.redF(),
                          0.25f * highlight.greenF() + 0.75f * base.greenF(),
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
    QAbstractScrollArea::focusNextPrevChild(forward);
}

void StringGrid::setColumnWidths(const QList<int> &widths)
{
    widths_ = widths;
    viewport()->update();
}

void StringGrid::setRowHeight(int height)
{
    rowHeight_ = height;
    viewport()->update();
}

QPointF StringGrid::deviceOrigin() const
{
    return QPointF(viewport()->mapTo(window(), QPoint(0, 0))) * devicePixelRatioF();
}

QRect StringGrid::deviceBox() const
{
    const QPointF origin = deviceOrigin();
    const QPointF end = origin + QPointF(viewport()->width(), viewport()->height()) * devicePixelRatioF();
    return QRect(QPoint(wholeAbove(origin.x()), wholeAbove(origin.y())),
                 QPoint(wholeBelow(end.x()) - 1, wholeBelow(end.y()) - 1));
}

GridGeometry StringGrid::geometryNow() const
{
    return gridGeometry(deviceBox(), widths_, rowHeight_, rowCount() + 1, devicePixelRatioF());
}

std::pair<int, int> StringGrid::cellAt(const QPointF &device) const
{
    const GridGeometry grid = geometryNow();
    const auto find = [](const QList<int> &starts, qreal at) {
        for (int i = 0; i + 1 < starts.size(); ++i) {
            if (at >= starts[i] && at < starts[i + 1])
                return i;
        }
        return -1;
    };
    return {find(grid.columns, device.x()), find(grid.rows, device.y())};
}

QRect StringGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid())
        return QRect();
    const qreal ratio = devicePixelRatioF();
    const QPointF origin = deviceOrigin();
    const QRect cell = geometryNow().cell(index.column() + 1, index.row() + 1);
    // The largest rectangle of logical pixels the cell holds whole.
    const QPoint topLeft(wholeAbove((cell.left() - origin.x()) / ratio), wholeAbove((cell.top() - origin.y()) / ratio));
    const QPoint end(wholeBelow((cell.right() + 1 - origin.x()) / ratio),
                     wholeBelow((cell.bottom() + 1 - origin.y()) / ratio));
    return QRect(topLeft, end - QPoint(1, 1));
}

QModelIndex StringGrid::indexAt(const QPoint &point) const
{
    const auto [column, row] = cellAt(deviceOrigin() + QPointF(point) * devicePixelRatioF());
    if (column < 1 || row < 1)
        return QModelIndex();
    return model()->index(row - 1, column - 1);
}

void StringGrid::scrollTo(const QModelIndex &, ScrollHint)
{
    // Every cell is in view: nothing scrolls.
}

void StringGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // A drag from one cell to another selects the cells between them.
    const qreal ratio = devicePixelRatioF();
    const QPointF origin = deviceOrigin();
    const auto clamped = [this](std::pair<int, int> at) {
        return model()->index(qBound(0, at.second - 1, rowCount() - 1), qBound(0, at.first - 1, columnCount() - 1));
    };
    const QModelIndex from = clamped(cellAt(origin + QPointF(rect.topLeft()) * ratio));
    const QModelIndex to = clamped(cellAt(origin + QPointF(rect.bottomRight()) * ratio));
    const QModelIndex topLeft = model()->index(qMin(from.row(), to.row()), qMin(from.column(), to.column()));
    const QModelIndex bottomRight = model()->index(qMax(from.row(), to.row()), qMax(from.column(), to.column()));
    selectionModel()->select(QItemSelection(topLeft, bottomRight), command);
}

QRegion StringGrid::visualRegionForSelection(const QItemSelection &) const
{
    return viewport()->rect();
}

QRectF StringGrid::DevicePainter::logical(const QRect &device) const
{
    return QRectF((device.left() - origin.x()) / ratio, (device.top() - origin.y()) / ratio, device.width() / ratio,
                  device.height() / ratio);
}

void StringGrid::DevicePainter::fill(const QRect &device, const QColor &colour) const
{
    painter.fillRect(logical(device), colour);
}

void StringGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const DevicePainter device{painter, devicePixelRatioF(), deviceOrigin()};
    const GridGeometry grid = geometryNow();
    paintFrame(device, grid);
    for (int r = 0; r < int(grid.rows.size()) - 1; ++r) {
        for (int c = 0; c < int(grid.columns.size()) - 1; ++c)
            paintCell(device, grid, c, r);
    }
    paintLines(device, grid);
}

// The grid's ground, and a sunken frame around it, as a grid's client edge.
void StringGrid::paintFrame(const DevicePainter &device, const GridGeometry &grid) const
{
    const QPalette &colours = palette();
    const QRect whole = deviceBox();
    device.fill(whole, colours.color(QPalette::Base));
    const int ring = grid.line;
    const auto edgeRing = [&](const QRect &r, const QColor &topLeft, const QColor &bottomRight) {
        device.fill(QRect(r.left(), r.top(), r.width(), ring), topLeft);
        device.fill(QRect(r.left(), r.top(), ring, r.height()), topLeft);
        device.fill(QRect(r.left(), r.bottom() - ring + 1, r.width(), ring), bottomRight);
        device.fill(QRect(r.right() - ring + 1, r.top(), ring, r.height()), bottomRight);
    };
    edgeRing(whole, colours.color(QPalette::Dark), colours.color(QPalette::Light));
    edgeRing(whole.adjusted(ring, ring, -ring, -ring), colours.color(QPalette::Shadow),
             colours.color(QPalette::Midlight));
}

// A cell, fixed or not, selected or not, its text unless its editor shows it.
void StringGrid::paintCell(const DevicePainter &device, const GridGeometry &grid, int column, int row) const
{
    const QPalette &colours = palette();
    const bool fixed = row == 0 || column == 0;
    const QModelIndex index = fixed ? QModelIndex() : model()->index(row - 1, column - 1);
    const bool selected = !fixed && selectionModel()->isSelected(index);
    const QPalette::ColorRole ground = fixed ? QPalette::Button : selected ? QPalette::Highlight : QPalette::Base;
    const QPalette::ColorRole text = fixed      ? QPalette::ButtonText
                                     : selected ? QPalette::HighlightedText
                                                : QPalette::Text;
    const QRect cell = grid.cell(column, row);
    device.fill(cell, colours.color(ground));
    if (indexWidget(index) || (state() == EditingState && index == currentIndex()))
        return;  // the editor shows it
    device.painter.setPen(colours.color(text));
    device.painter.drawText(device.logical(cell).adjusted(TextIndent, 0, 0, 0),
                            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, this->cell(column, row));
}

// The lines after every column and every row, in the style's colour.
void StringGrid::paintLines(const DevicePainter &device, const GridGeometry &grid) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor lines = QColor::fromRgb(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const int top = grid.rows.first(), height = grid.rows.last() - grid.rows.first();
    const int left = grid.columns.first(), width = grid.columns.last() - grid.columns.first();
    for (int c = 1; c < int(grid.columns.size()); ++c)
        device.fill(QRect(grid.columns[c] - grid.line, top, grid.line, height), lines);
    for (int r = 1; r < int(grid.rows.size()); ++r)
        device.fill(QRect(left, grid.rows[r] - grid.line, width, grid.line), lines);
}

QString StringGrid::cell(int column, int row) const
{
    if (row == 0 && column == 0)
        return QString();
    if (row == 0)
        return horizontalHeaderItem(column - 1)->text();
    if (column == 0)
        return verticalHeaderItem(row - 1)->text();
    return item(row - 1, column - 1)->text();
}

void StringGrid::setCell(int column, int row, const QString &text)
{
    if (row == 0 && column == 0)
        return;
    if (row == 0)
        horizontalHeaderItem(column - 1)->setText(text);
    else if (column == 0)
        verticalHeaderItem(row - 1)->setText(text);
    else
        item(row - 1, column - 1)->setText(oneLine(text));
    // A cell's own text change is told as it comes (itemChanged).
    if (row == 0 || column == 0)
        gridCellTextChanged(this, column, row);
}

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext && action != MovePrevious)
        return QTableWidget::moveCursor(action, modifiers);
    const int cells = rowCount() * columnCount();
    if (cells == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    const int at = current.isValid() ? current.row() * columnCount() + current.column() : 0;
    const int next = (at + (action == MoveNext ? 1 : cells - 1)) % cells;
    return model()->index(next / columnCount(), next % columnCount());
}

void StringGrid::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    // After Qt has told of the grid's own focus, which comes once this returns.
    QMetaObject::invokeMethod(
        this, [this] { gridCellFocused(this); }, Qt::QueuedConnection);
}

void StringGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    if (const int direction = leavingDirection(event)) {
        leave(direction > 0);
        return;
    }
    QTableWidget::keyPressEvent(event);
}
