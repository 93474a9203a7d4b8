#include "Unit4.h"

#include "desktop/Placement.h"
#include "desktop/RemoteLook.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace {

const QString MakerName = QStringLiteral("Vexaro Devices");
const QString WebAddress = QStringLiteral("www.example.com");
const QString MailAddress = QStringLiteral("remote@example.com");

TForm4::UrlOpener &urlOpener()
{
    static TForm4::UrlOpener opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

// A label that Tab reaches, so that a screen reader reads it as the focus
// comes to it; a focus frame around its text shows where the focus is.
class FocusLabel : public QLabel
{
public:
    FocusLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { setFocusPolicy(Qt::TabFocus); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (!hasFocus())
            return;
        QStylePainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = fontMetrics().boundingRect(rect(), int(alignment()), text()).adjusted(-2, 0, 2, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
};

// A label that reports a click on it, or Enter or Space when it has the
// focus, so that the keyboard opens the link too.
class LinkLabel : public FocusLabel
{
    // A class name of its own, for its screen reader's interface.
    Q_OBJECT

public:
    LinkLabel(const QString &text, QWidget *parent, std::function<void()> clicked);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            clicked_();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: clicked_(); return;
        default: QLabel::keyPressEvent(event);
        }
    }

private:
    friend class LinkAccessible;
    std::function<void()> clicked_;
};

// What a screen reader is told of the link: a link, named by its text,
// whose "Press" opens it as a click does.
class LinkAccessible : public QAccessibleWidget
{
public:
    explicit LinkAccessible(LinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? label()->text() : QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            label()->clicked_();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    LinkLabel *label() const { return static_cast<LinkLabel *>(widget()); }
};

LinkLabel::LinkLabel(const QString &text, QWidget *parent, std::function<void()> clicked)
    : FocusLabel(text, parent), clicked_(std::move(clicked))
{
    setAccessibleInterface(LinkLabel::staticMetaObject,
                           [](QWidget *label) { return new LinkAccessible(static_cast<LinkLabel *>(label)); });
}

// The picture's 16 grey levels: 15 steps of 17 from black, and the
// near-white ground, which sets it off from the button face around it.
constexpr int Ground = 0xFC;

int greyLevel(int grey)
{
    const int step = qMin((grey + 8) / 17, 14) * 17;
    return grey - step > Ground - grey ? Ground : step;
}

// A small TV and a remote in 16 grey levels on a near-white ground, drawn
// at the screen's pixel density.
QPixmap aboutPicture(qreal ratio)
{
    const int side = qRound(100 * ratio);
    QImage image(side, side, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(Ground, Ground, Ground));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(51, 51, 51), 2));
        p.setBrush(QColor(204, 204, 204));
        p.drawRoundedRect(QRectF(8, 12, 62, 46), 5, 5);  // TV
        p.setBrush(QColor(119, 119, 119));
        p.drawRect(QRectF(14, 18, 50, 34));  // screen
        p.setPen(QPen(QColor(170, 170, 170), 1));
        p.drawLine(QPointF(18, 24), QPointF(34, 24));  // a reflection
        p.setPen(QPen(QColor(51, 51, 51), 2));
        p.drawLine(QPointF(39, 58), QPointF(39, 66));  // stand
        p.drawLine(QPointF(26, 68), QPointF(52, 68));
        p.setBrush(QColor(221, 221, 221));
        p.drawRoundedRect(QRectF(72, 40, 20, 52), 5, 5);  // remote
        p.setBrush(QColor(34, 34, 34));
        p.drawEllipse(QPointF(82, 48), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(102, 102, 102));
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 2; ++column)
                p.drawRect(QRectF(76 + column * 8, 57 + row * 8, 5, 4));
        }
        p.setPen(QPen(QColor(136, 136, 136), 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(56, 26, 22, 22), 30 * 16, 80 * 16);  // the signal
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int level = greyLevel(qGray(line[x]));
            line[x] = qRgb(level, level, level);
        }
    }
    return QPixmap::fromImage(image);
}

QLabel *centredLabel(QLabel *label, const QRect &geometry)
{
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

TForm4::TForm4(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About"));
    setDialogLook(this, QSize(232, 150));
    setFont(remoteFont());

    QLabel *title =
        centredLabel(new QLabel(ApplicationTitle + QStringLiteral(" V" VX_VERSION), this), QRect(4, 4, 224, 17));
    title->setObjectName(QStringLiteral("Label1"));
    title->setFont(remoteFont(13, true));

    auto *line = new BevelLine(this);
    line->setObjectName(QStringLiteral("Bevel1"));
    line->setGeometry(4, 39, 224, 3);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(4, 46, 100, 100);
    picture->setPixmap(aboutPicture(devicePixelRatioF()));
    picture->setAccessibleName(QStringLiteral("A TV set and its remote control"));

    QLabel *maker = centredLabel(new FocusLabel(MakerName, this), QRect(112, 48, 116, 17));
    maker->setObjectName(QStringLiteral("Label2"));
    maker->setFont(remoteFont(11, true));

    Label4 = new LinkLabel(WebAddress, this, [this] { Label4Click(); });
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(112, 72, 116, 17);
    Label4->setAlignment(Qt::AlignCenter);
    QFont link = remoteFont();
    link.setUnderline(true);
    Label4->setFont(link);
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    Label4->setPalette(blue);
    Label4->setCursor(Qt::PointingHandCursor);

    QLabel *mail = centredLabel(new FocusLabel(MailAddress, this), QRect(112, 96, 116, 17));
    mail->setObjectName(QStringLiteral("Label3"));

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(134, 120, 75, 25);
    Button1->setDefault(true);
    Button1->setFocus();
    // The window opens with its title spoken; Tab reads the rest, in the
    // order they stand.
    setTabOrder(Button1, maker);
    setTabOrder(maker, Label4);
    setTabOrder(Label4, mail);
    setTabOrder(mail, Button1);
    connect(Button1, &QPushButton::clicked, this, &TForm4::accept);

    centreWhenShown(this, Centring::OnActiveScreen);
}

void TForm4::Label4Click()
{
    urlOpener()(QUrl(QStringLiteral("http://") + Label4->text()));
}

TForm4::UrlOpener TForm4::replaceUrlOpener(UrlOpener opener)
{
    UrlOpener previous = std::move(urlOpener());
    urlOpener() = std::move(opener);
    return previous;
}

#include "Unit4.moc"
