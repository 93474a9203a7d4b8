#include "ReferenceList.h"

#include "desktop/RemoteLook.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QLabel>
#include <QPointer>

namespace {

// A pair of the list: one line, read only.
class ReferenceItem : public QAccessibleInterface
{
public:
    ReferenceItem(ReferenceList *list, int line) : list_(list), line_(line) {}

    bool isValid() const override { return !list_.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && list_ ? list_->pair(line_) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!list_)
            return QRect();
        const QRect line = list_->lineRect(line_);
        return QRect(list_->mapToGlobal(line.topLeft()), line.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }

private:
    QPointer<ReferenceList> list_;
    int line_;
};

class ReferenceAccessible : public QAccessibleWidget
{
public:
    explicit ReferenceAccessible(ReferenceList *list) : QAccessibleWidget(list, QAccessible::List) {}
    ~ReferenceAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("Codes") : QAccessibleWidget::text(t);
    }
    int childCount() const override { return list()->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto known = items_.constFind(index);
        if (known != items_.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto *item = new ReferenceItem(list(), index);
        items_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto i = items_.constBegin(); i != items_.constEnd(); ++i) {
            if (QAccessible::accessibleInterface(i.value()) == child)
                return i.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (child(i)->rect().contains(x, y))
                return child(i);
        }
        return nullptr;
    }

private:
    ReferenceList *list() const { return static_cast<ReferenceList *>(widget()); }
    mutable QHash<int, QAccessible::Id> items_;
};

}  // namespace

ReferenceList::ReferenceList(QWidget *parent) : QWidget(parent)
{
    setAccessibleInterface(staticMetaObject,
                           [](QWidget *list) { return new ReferenceAccessible(static_cast<ReferenceList *>(list)); });
    names_ = new QLabel(this);
    names_->setObjectName(QStringLiteral("Label3"));
    names_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    codes_ = new QLabel(this);
    codes_->setObjectName(QStringLiteral("Label4"));
    codes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ReferenceList::fill(const QStringList &names, const QStringList &codes, int namesRight, int codesLeft, int top)
{
    names_->setText(names.join(QLatin1Char('\n')));
    names_->adjustSize();
    codes_->setText(codes.join(QLatin1Char('\n')));
    codes_->adjustSize();
    const int left = namesRight - names_->width();
    const int height = qMax(names_->height(), codes_->height());
    setGeometry(left, top, codesLeft + codes_->width() - left, height);
    names_->move(0, 0);
    codes_->move(codesLeft - left, 0);
}

int ReferenceList::count() const
{
    return int(names_->text().count(QLatin1Char('\n'))) + (names_->text().isEmpty() ? 0 : 1);
}

QString ReferenceList::pair(int line) const
{
    return names_->text().section(QLatin1Char('\n'), line, line) + QLatin1Char(' ')
           + codes_->text().section(QLatin1Char('\n'), line, line);
}

QRect ReferenceList::lineRect(int line) const
{
    const int lines = qMax(1, count());
    const int pitch = height() / lines;
    return QRect(0, line * pitch, width(), pitch);
}
