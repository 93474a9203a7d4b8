#include "GridAccessible.h"

#include "StringGrid.h"
#include "desktop/RemoteLook.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

const QString EditAction = QStringLiteral("Edit");

// The grid's children as Qt's own table numbers them, so that the events
// Qt's views send (focus, selection) name the same ones: row by row, the
// fixed row and column counted, the corner first.
int childIndex(const StringGrid *grid, int column, int row)
{
    return row * (grid->columnCount() + 1) + column;
}
// The (column, row) of a child index, the other way round.
QPoint cellOfChild(const StringGrid *grid, int index)
{
    const int columns = grid->columnCount() + 1;
    return QPoint(index % columns, index / columns);
}

class GridTable;

// One cell of the grid, a fixed one among them: (column, row) as
// StringGrid counts them.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    GridCell(StringGrid *grid, int column, int row) : grid_(grid), column_(column), row_(row) {}

    bool isValid() const override { return !grid_.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    // An empty cell is named "blank", as screen readers call one: an
    // empty name is silence, and an empty row could not be told from none.
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !grid_)
            return QString();
        const QString text = grid_->cell(column_, row_);
        return text.isEmpty() && editable() ? QStringLiteral("blank") : text;
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!grid_)
            return QRect();
        const QRect inViewport = row_ == 0 || column_ == 0 ? fixedRect() : grid_->visualRect(index());
        return QRect(grid_->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
    }

    QAccessible::Role role() const override
    {
        if (row_ == 0 && column_ == 0)
            return QAccessible::Pane;
        if (row_ == 0)
            return QAccessible::ColumnHeader;
        return column_ == 0 ? QAccessible::RowHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!grid_ || !editable())
            return s;
        s.focusable = s.selectable = s.editable = true;
        s.selected = isSelected();
        s.focused = grid_->hasFocus() && grid_->currentIndex() == index();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (!editable())
            return nullptr;
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    bool isSelected() const override { return grid_ && grid_->selectionModel()->isSelected(index()); }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {sibling(column_, 0)}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {sibling(0, row_)}; }
    int columnIndex() const override { return column_ - 1; }
    int rowIndex() const override { return row_ - 1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // As typing into it does: the grid's focus, the cell current, its editor open.
    QStringList actionNames() const override { return {EditAction}; }
    void doAction(const QString &name) override
    {
        if (name != EditAction || !grid_)
            return;
        grid_->setFocus(Qt::OtherFocusReason);
        grid_->setCurrentCell(row_ - 1, column_ - 1);
        grid_->edit(index());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool editable() const { return row_ > 0 && column_ > 0; }
    QModelIndex index() const { return grid_->model()->index(row_ - 1, column_ - 1); }
    QAccessibleInterface *sibling(int column, int row) const
    {
        QAccessibleInterface *table = parent();
        return table ? table->child(childIndex(grid_, column, row)) : nullptr;
    }
    // A fixed cell's place, in the viewport.
    QRect fixedRect() const
    {
        const GridGeometry g = grid_->geometryNow();
        const qreal ratio = grid_->devicePixelRatioF();
        const QRect device = g.cell(column_, row_);
        const QPoint origin = grid_->viewport()->mapTo(grid_->window(), QPoint(0, 0));
        return QRect((QPointF(device.topLeft()) / ratio).toPoint() - origin, (QSizeF(device.size()) / ratio).toSize());
    }

    QPointer<StringGrid> grid_;
    int column_;
    int row_;
};

// The grid as a table: Qt's own widget interface for its name, place and
// state, the cells its children.
class GridTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridTable(StringGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}

    ~GridTable() override
    {
        for (const QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return (grid()->rowCount() + 1) * (grid()->columnCount() + 1); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto known = cells_.constFind(index);
        if (known != cells_.constEnd())
            return QAccessible::accessibleInterface(*known);
        const QPoint place = cellOfChild(grid(), index);
        auto *cell = new GridCell(grid(), place.x(), place.y());
        cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto i = cells_.constBegin(); i != cells_.constEnd(); ++i) {
            if (QAccessible::accessibleInterface(i.value()) == child)
                return i.key();
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *cell = child(i);
            if (cell->rect().contains(x, y))
                return cell;
        }
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = grid()->currentIndex();
        if (!grid()->hasFocus() || !current.isValid())
            return nullptr;
        return child(childIndex(grid(), current.column() + 1, current.row() + 1));
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        return child(childIndex(grid(), column + 1, row + 1));
    }
    int selectedCellCount() const override { return int(grid()->selectionModel()->selectedIndexes().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (const QModelIndex &i : grid()->selectionModel()->selectedIndexes())
            cells << cellAt(i.row(), i.column());
        return cells;
    }
    QString columnDescription(int column) const override { return grid()->cell(column + 1, 0); }
    QString rowDescription(int row) const override { return grid()->cell(0, row + 1); }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return grid()->columnCount(); }
    int rowCount() const override { return grid()->rowCount(); }
    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        for (const QModelIndex &i : grid()->selectionModel()->selectedColumns())
            columns << i.column();
        return columns;
    }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QModelIndex &i : grid()->selectionModel()->selectedRows())
            rows << i.row();
        return rows;
    }
    bool isColumnSelected(int column) const override
    {
        return grid()->selectionModel()->isColumnSelected(column, QModelIndex());
    }
    bool isRowSelected(int row) const override { return grid()->selectionModel()->isRowSelected(row, QModelIndex()); }
    bool selectRow(int row) override { return select(grid()->model()->index(row, 0), QItemSelectionModel::Rows, true); }
    bool selectColumn(int column) override
    {
        return select(grid()->model()->index(0, column), QItemSelectionModel::Columns, true);
    }
    bool unselectRow(int row) override
    {
        return select(grid()->model()->index(row, 0), QItemSelectionModel::Rows, false);
    }
    bool unselectColumn(int column) override
    {
        return select(grid()->model()->index(0, column), QItemSelectionModel::Columns, false);
    }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    StringGrid *grid() const { return static_cast<StringGrid *>(widget()); }
    bool select(const QModelIndex &index, QItemSelectionModel::SelectionFlags what, bool on)
    {
        if (!index.isValid())
            return false;
        grid()->selectionModel()->select(index,
                                         what | (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect));
        return true;
    }

    mutable QHash<int, QAccessible::Id> cells_;
};

}  // namespace

void installGridAccessible()
{
    setAccessibleInterface(StringGrid::staticMetaObject,
                           [](QWidget *grid) { return new GridTable(static_cast<StringGrid *>(grid)); });
}

void gridCellFocused(StringGrid *grid)
{
    const QModelIndex current = grid->currentIndex();
    if (!QAccessible::isActive() || !current.isValid())
        return;
    QAccessibleEvent event(grid, QAccessible::Focus);
    event.setChild(childIndex(grid, current.column() + 1, current.row() + 1));
    QAccessible::updateAccessibility(&event);
}

void gridCellTextChanged(StringGrid *grid, int column, int row)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    QAccessibleInterface *cell = table ? table->child(childIndex(grid, column, row)) : nullptr;
    if (!cell)
        return;
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
