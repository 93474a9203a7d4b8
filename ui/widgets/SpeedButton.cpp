#include "SpeedButton.h"

#include "AccessMarks.h"
#include "desktop/RemoteLook.h"

#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

const QString LongPressAction = QStringLiteral("Long press");

// A speed button as screen readers and switch access take it: a push
// button that presses, or presses long as a Ctrl+click does, named by its
// face; its access key, reached with Alt (a blank alone), is the press's
// key binding (UI Automation's access key).
class SpeedButtonAccessible : public QAccessibleWidget
{
public:
    explicit SpeedButtonAccessible(SpeedButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Accelerator ? accessKeyText() : QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction(), LongPressAction}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            button()->click();
        else if (name == LongPressAction)
            button()->clickLong();
    }
    // No key sends a long press. An empty binding, not none: for none,
    // Qt's AT-SPI bridge offers the accelerator, which sends a short one.
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name != pressAction())
            return {QString()};
        const QString key = accessKeyText();
        return key.isEmpty() ? QStringList() : QStringList{key};
    }

private:
    SpeedButton *button() const { return static_cast<SpeedButton *>(widget()); }
    QString accessKeyText() const
    {
        const QChar key = button()->accessKey().toUpper();
        if (key.isNull())
            return QString();
        return key == QLatin1Char(' ')
                   ? QKeySequence(Qt::Key_Space).toString()
                   : QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(key.unicode()))).toString();
    }
};

}  // namespace

SpeedButton::SpeedButton(Face face, QWidget *parent) : QAbstractButton(parent), face_(face)
{
    setAccessibleInterface(staticMetaObject, [](QWidget *button) {
        return new SpeedButtonAccessible(static_cast<SpeedButton *>(button));
    });
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(faceName(face));
}

void SpeedButton::setCaption(const QString &caption)
{
    caption_ = caption;
    nameForScreenReaders();
    update();
}

void SpeedButton::setNameWhenBlank(const QString &name)
{
    nameWhenBlank_ = name;
    nameForScreenReaders();
}

void SpeedButton::nameForScreenReaders()
{
    if (face_ != Face::Caption)
        return;
    const QString shown = withoutAccessMarks(caption_);
    setAccessibleName(shown.trimmed().isEmpty() && !nameWhenBlank_.isEmpty() ? nameWhenBlank_ : shown);
}

QChar SpeedButton::accessKey() const
{
    return accessKeyOf(caption_);
}

void SpeedButton::paintEvent(QPaintEvent *)
{
    QStyleOptionButton option;
    option.initFrom(this);
    // Without an object to animate: the Windows style would otherwise fade
    // from one state to the next, and a frame of its fade, kept as a
    // state's bevel, would show a button pressed that is not.
    option.styleObject = nullptr;
    option.state &= ~QStyle::State_HasFocus;
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    QStylePainter painter(this);
    painter.drawPixmap(0, 0, bevel(option));

    QRect face = rect();
    if (isDown())
        face.translate(1, 1);
    if (face_ == Face::Caption)
        painter.drawItemText(face, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), caption_,
                             QPalette::ButtonText);
    else
        paintFace(painter, face_, face);
}

// The style's bevel for this size and state, drawn once and kept: the
// remote's 37 buttons come in two sizes, and drawing a bevel is most of
// what painting the window costs. Drawn for no widget or style object in
// particular, so that no style animates it.
QPixmap SpeedButton::bevel(const QStyleOptionButton &option) const
{
    const qreal ratio = devicePixelRatioF();
    const QPalette &p = option.palette;
    const QString key = QStringLiteral("vxremote-bevel-%1x%2-%3-%4-%5-%6")
                            .arg(width())
                            .arg(height())
                            .arg(int(option.state))
                            .arg(ratio)
                            .arg(p.color(QPalette::Button).rgba())
                            .arg(p.color(QPalette::Window).rgba());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, nullptr);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// A picture face centred in rect: the black 14 x 14 line drawings or the
// 32 x 20 colour keys. Painted, not scaled, so it is crisp at any device
// pixel ratio.
void SpeedButton::paintFace(QPainter &painter, Face face, const QRect &rect)
{
    if (face == Face::Red || face == Face::Green || face == Face::Yellow || face == Face::Blue) {
        const QColor colour = face == Face::Red      ? QColor(0xFF, 0, 0)
                              : face == Face::Green  ? QColor(0, 0xFF, 0)
                              : face == Face::Yellow ? QColor(0xFF, 0xFF, 0)
                                                     : QColor(0, 0, 0xFF);
        QRect key(0, 0, 32, 20);
        key.moveCenter(rect.center());
        // The four corner pixels stay see-through.
        painter.fillRect(key.adjusted(1, 0, -1, 0), colour);
        painter.fillRect(key.adjusted(0, 1, 0, -1), colour);
        return;
    }

    painter.save();
    QRect box(0, 0, 14, 14);
    box.moveCenter(rect.center());
    painter.translate(box.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const auto chevron = [&](QPointF a, QPointF b, QPointF c) { painter.drawPolyline(QPolygonF({a, b, c})); };
    switch (face) {
    case Face::Power:
        // A ring open at the top, a bar from the top edge into its middle.
        painter.drawArc(QRectF(2, 3, 10, 10), 125 * 16, 290 * 16);
        painter.drawLine(QPointF(7, 0), QPointF(7, 7.5));
        break;
    case Face::ChevronUp: chevron({1.5, 10.5}, {7, 5}, {12.5, 10.5}); break;
    case Face::ChevronDown: chevron({1.5, 3.5}, {7, 9}, {12.5, 3.5}); break;
    case Face::ChevronLeft: chevron({10.5, 1.5}, {5, 7}, {10.5, 12.5}); break;
    case Face::ChevronRight: chevron({3.5, 1.5}, {9, 7}, {3.5, 12.5}); break;
    default: break;
    }
    painter.restore();
}

// What a screen reader says for a picture face.
QString SpeedButton::faceName(Face face)
{
    switch (face) {
    case Face::Caption: return QString();
    case Face::Power: return QStringLiteral("Power");
    case Face::ChevronUp: return QStringLiteral("Up");
    case Face::ChevronLeft: return QStringLiteral("Left");
    case Face::ChevronRight: return QStringLiteral("Right");
    case Face::ChevronDown: return QStringLiteral("Down");
    case Face::Red: return QStringLiteral("Red");
    case Face::Green: return QStringLiteral("Green");
    case Face::Yellow: return QStringLiteral("Yellow");
    case Face::Blue: return QStringLiteral("Blue");
    }
    return QString();
}
