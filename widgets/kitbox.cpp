#include "kitbox.h"

#include "kitlayout.h"
#include "pagefit.h"
#include "modalhook.h"
#include "pixmaps.h"

#include <QGuiApplication>
#include <QPainter>

QRect CentredBoxGeometry()
{
    if (IsLargeLayout())
        return QRect(gShowW / 2 - 375, gShowH / 2 - 185, 750, 370);
    return QRect(gShowW / 2 - 210, gShowH / 2 - 90, 420, 180);
}

QString DrawableMessage(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QFont FitMessageFont(const QFont& base, const QString& text, const QRect& rect, int* alignment)
{
    // A long text (often another language's) is drawn smaller rather than
    // cut off at the box's edge or hidden under a control; only when even
    // the smallest size does not fit are its lines wrapped.
    auto fits = [&](const QFont& f) {
        const QRect need = QFontMetrics(f).boundingRect(rect, *alignment, text);
        return need.width() <= rect.width() && need.height() <= rect.height();
    };
    QFont font = base;
    const int minPx = base.pixelSize() * 3 / 5;
    while (!fits(font) && font.pixelSize() > minPx)
        font.setPixelSize(font.pixelSize() - 1);
    if (fits(font))
        return font;
    *alignment |= Qt::TextWordWrap;
    // Wrapped lines that still overflow (many lines, or a word wider than
    // the rectangle) go smaller, down to what stays readable; a word that
    // is still too wide is broken where it must be.
    while (!fits(font) && font.pixelSize() > PageFit::kMinFontPx)
        font.setPixelSize(font.pixelSize() - 1);
    if (!fits(font))
        *alignment |= Qt::TextWrapAnywhere;
    return font;
}

BoxMessage LayOutBoxMessage(const QSize& boxSize, const QRect& textRect, const QString& message, int alignment)
{
    BoxMessage m;
    m.text = DrawableMessage(message);
    m.rect = textRect & QRect(QPoint(0, 0), boxSize).adjusted(kBoxTextMargin, kBoxTextMargin, -kBoxTextMargin, -kBoxTextMargin);
    m.flags = alignment;
    m.font = FitMessageFont(MicroHei(IsLargeLayout() ? 40 : 20), m.text, m.rect, &m.flags);
    m.covered = QFontMetrics(m.font).boundingRect(m.rect, m.flags, m.text);
    return m;
}

void PaintBox(QWidget* box, const QString& message, const QRect& textRect, int alignment, bool frame)
{
    if (frame) {
        PaintBoxMessage(box, LayOutBoxMessage(box->size(), textRect, message, alignment));
        return;
    }
    QPainter p(box);
    DrawPixmap(p, QRect(0, 0, box->width(), box->height()), gpPixmapBG);
}

void PaintBoxMessage(QWidget* box, const BoxMessage& m)
{
    QPainter p(box);
    const int w = box->width(), h = box->height();
    DrawPixmap(p, QRect(0, 0, w, h), gpPixmapBG);
    p.setPen(Qt::red);
    p.setFont(m.font);
    p.drawText(m.rect, m.flags, m.text);
    p.setPen(QPen(Qt::white, 5));
    p.drawRect(0, 0, w - 1, h - 1);
}

void MakeBoxWindow(QWidget* box)
{
    if (box->isWindow())
        return;
    // No title bar or border of a window system.
    box->setWindowFlags((box->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog | Qt::CustomizeWindowHint);
}

void RaiseBox(QWidget* box)
{
    // A window shown later (a page opened over the main window) must not
    // cover a box that is waiting for an answer.  The offscreen platform
    // has no stacking to change (and says so at every raise).
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        box->raise();
    box->activateWindow();
}

int AnswerShown(QDialog* box, ModalRequest request, const std::function<int(const ModalRequest&)>& ask)
{
    const bool wasModal = box->testAttribute(Qt::WA_ShowModal);
    box->setAttribute(Qt::WA_ShowModal, true);
    box->show();
    request.box = box;
    const int answer = ask(request);
    box->hide();
    box->setAttribute(Qt::WA_ShowModal, wasModal);
    return answer;
}

KitBox::KitBox(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setGeometry(CentredBoxGeometry());
    hide();
}

BoxMessage KitBox::messageLayout() const { return LayOutBoxMessage(size(), rect(), message, Qt::AlignCenter); }

void KitBox::setText(const QString& text, int id)
{
    message = text;
    messageId = id;
}

int KitBox::exec()
{
    if (modal::hooked())
        return AnswerShown(this, {QString::fromLatin1(metaObject()->className()), messageId, message},
                           &modal::answer);
    return QDialog::exec();
}

void KitBox::setVisible(bool visible)
{
    if (visible)
        MakeBoxWindow(this);
    QDialog::setVisible(visible);
    if (visible)
        RaiseBox(this);
}

QRect KitBox::boxGeometry() const { return CentredBoxGeometry(); }

void KitBox::showEvent(QShowEvent* event)
{
    setGeometry(boxGeometry());
    QDialog::showEvent(event);
}
