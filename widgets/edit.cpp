#include "edit.h"

#include "globals.h"
#include "keypadhost.h"
#include "kitbox.h"
#include "messages.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "utf8text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

QString EditFrameStyleSheet()
{
    return QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px solid %1;}")
               .arg(QStringLiteral("#DCE4EC"))
        + QStringLiteral("QLineEdit:focus{border:2px solid %1;}").arg(QStringLiteral("#3498DB"));
}

namespace {

struct FittedEdit {
    QString text;
    int cursor = 0;
};

// The text after an edit that passed maxBytes: what the edit put in (the
// part of after not shared with before at either end) keeps only the whole
// characters that fit beside the rest, so input stops at the limit wherever
// the cursor stands and nothing already there is lost.  A text that was
// over the limit already is cut at its end.
FittedEdit FitEdit(const QString& before, const QString& after, int maxBytes)
{
    const int common = int(std::min(before.size(), after.size()));
    int p = 0;
    while (p < common && before[p] == after[p])
        ++p;
    if (p > 0 && after[p - 1].isHighSurrogate())
        --p;
    int s = 0;
    while (s < common - p && before[before.size() - 1 - s] == after[after.size() - 1 - s])
        ++s;
    if (s > 0 && after[after.size() - s].isLowSurrogate())
        --s;
    const QString prefix = after.left(p);
    const QString suffix = after.right(s);
    const QByteArray added = after.mid(p, after.size() - p - s).toUtf8();
    const int room = maxBytes - int(prefix.toUtf8().size()) - int(suffix.toUtf8().size());
    if (room < 0) {
        const QByteArray all = after.toUtf8();
        const QString cut = QString::fromUtf8(all.left(Utf8CutLength(all, maxBytes)));
        return {cut, int(cut.size())};
    }
    const QString kept = QString::fromUtf8(added.left(Utf8CutLength(added, room)));
    return {prefix + kept + suffix, int(p + kept.size())};
}

}   // namespace

Edit::Edit(int flags, QWidget* parent, int style)
    : QLineEdit(parent), flags(flags)
{
    if (style == 1)
        setStyleSheet(EditFrameStyleSheet());
}

Edit::~Edit() = default;

void Edit::setMaxBytes(int bytes)
{
    if (maxBytes_ == 0 && bytes > 0)
        connect(this, &QLineEdit::textChanged, this, &Edit::keepWithinMaxBytes);
    maxBytes_ = bytes;
    keepWithinMaxBytes();
}

void Edit::keepWithinMaxBytes()
{
    if (maxBytes_ <= 0)
        return;
    const QString now = text();
    if (now.toUtf8().size() <= maxBytes_) {
        withinMaxBytes_ = now;
        return;
    }
    const FittedEdit fitted = FitEdit(withinMaxBytes_, now, maxBytes_);
    withinMaxBytes_ = fitted.text;
    setText(fitted.text);
    setCursorPosition(fitted.cursor);
}

void Edit::setValue(int v)
{
    setText(QString::number(v));
}

void Edit::setValue(double v)
{
    setText(QString::number(v, 'g', 6));
}

Edit::Placement Edit::keypadPlacement(const QSize& pad) const
{
    Placement out;
    QWidget* container = parentWidget();
    int x = this->x();
    int top = this->y() + height() + 5;
    // A box is a window of its own: its keypad opens inside it.
    if ((flags & EditFlagPadUp1) && container && !container->isWindow() && container->parentWidget()) {
        x += container->x();
        top += container->y();
        container = container->parentWidget();
    }
    // A keypad never opens clipped inside a row smaller than itself: it goes
    // up to the first container (at most the window) that can hold it.
    while (container && !container->isWindow() && container->parentWidget()
           && (container->width() < pad.width() || container->height() < pad.height())) {
        x += container->x();
        top += container->y();
        container = container->parentWidget();
    }
    if (!container)
        return out;
    if (x + pad.width() > container->width())
        x = container->width() - pad.width();
    if (top + pad.height() >= gShowH - 49)
        top = top - pad.height() - 45;
    if (top + pad.height() > container->height())
        top = container->height() - pad.height();
    // A container smaller than the keypad must not push it off the screen.
    out.container = container;
    out.pos = QPoint(qMax(0, x), qMax(0, top));
    if (qobject_cast<KitBox*>(container))
        placeBesideBox(pad, &out);
    else if (!QRect(QPoint(0, 0), container->size()).contains(QRect(out.pos, pad)))
        placeOnScreen(pad, &out);
    return out;
}

void Edit::placeOnScreen(const QSize& pad, Placement* out) const
{
    // A window smaller than the keypad (a side dialog on the small screen)
    // would cut it off at its edge: the keypad is a window of its own below
    // the field, or above it where the screen ends, whole on the screen.
    const QRect field(mapToGlobal(QPoint(0, 0)), size());
    const int gap = 5;
    const int x = std::clamp(field.x(), 0, std::max(gShowW - pad.width(), 0));
    int y = field.bottom() + 1 + gap;
    if (y + pad.height() > gShowH)
        y = std::max(0, field.top() - gap - pad.height());
    out->pos = QPoint(x, y);
    out->asWindow = true;
}

void Edit::placeBesideBox(const QSize& pad, Placement* out) const
{
    // A box's buttons must stay tappable while its keypad is open: the
    // small prompts cannot hold the keypad below the field without covering
    // them, so the keypad then stands outside the box (below it, above it,
    // or below or above its controls), on the screen.
    QWidget* box = out->container;
    std::vector<QRect> controls;
    for (QObject* child : box->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && w != gpNumPad && w != gpNumCharPad && w->isVisibleTo(box))
            controls.emplace_back(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    const auto coversNone = [&](const QRect& r) {
        return std::none_of(controls.begin(), controls.end(), [&](const QRect& c) { return c.intersects(r); });
    };
    if (coversNone(QRect(box->mapToGlobal(out->pos), pad)))
        return;
    const QRect screen(0, 0, gShowW, gShowH);
    const QRect frame(box->mapToGlobal(QPoint(0, 0)), box->size());
    QRect span;
    for (const QRect& c : controls)
        span |= c;
    const int gap = 5;
    const int x = std::clamp(mapToGlobal(QPoint(0, 0)).x(), 0, std::max(gShowW - pad.width(), 0));
    for (const int y : {frame.bottom() + 1 + gap, frame.top() - gap - pad.height(), span.bottom() + 1 + gap,
                        span.top() - gap - pad.height()}) {
        const QRect r(QPoint(x, y), pad);
        if (screen.contains(r) && coversNone(r)) {
            out->pos = r.topLeft();
            out->asWindow = true;
            return;
        }
    }
}

namespace {
// The keypads live for the whole run, but each opening puts one inside the
// touched field's container.  A container that goes away (a dialog made on
// the stack, a closed page) hands the keypad back before its children die.
class KeypadAnchor : public QObject {
public:
    static KeypadAnchor& instance()
    {
        static KeypadAnchor anchor;
        return anchor;
    }
    void containerGone(QObject* container)
    {
        for (QWidget* pad : {static_cast<QWidget*>(gpNumPad), static_cast<QWidget*>(gpNumCharPad)})
            if (pad && pad->parent() == container)
                pad->setParent(nullptr);
    }
};
}

void PlaceKeypad(QWidget* pad, QWidget* container, const QPoint& pos, bool asWindow)
{
    QObject::connect(container, &QObject::destroyed, &KeypadAnchor::instance(), &KeypadAnchor::containerGone,
                     Qt::UniqueConnection);
    if (asWindow) {
        // A window belonging to the (modal) box is not blocked by it; one
        // that took the focus would close the keypad through the field's
        // focus-out.
        pad->setParent(container, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        pad->setAttribute(Qt::WA_ShowWithoutActivating);
    } else {
        pad->setParent(container);
    }
    pad->move(pos);
    pad->show();
    // The offscreen platform has no stacking to change (and says so).
    if (!asWindow || QGuiApplication::platformName() != QLatin1String("offscreen"))
        pad->raise();
}

void Edit::openKeypad()
{
    QWidget* pad = nullptr;
    if (flags & EditFlagCharPad) {
        pad = gpNumCharPad;
    } else if (gpNumPad) {
        gpNumPad->eraseAll();
        pad = gpNumPad;
    }
    if (!pad)
        return;
    const Placement where = keypadPlacement(pad->size());
    if (!where.container)
        return;
    PlaceKeypad(pad, where.container, where.pos, where.asWindow);
}

void Edit::becomeTarget()
{
    if (echoMode() == QLineEdit::Password) {
        clear();
        clearFocus();
        setPlaceholderText(Msg(125));
    }
    keypadHost().setKeypadTarget(this);
}

bool Edit::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::FocusIn:
        becomeTarget();
        break;
    case QEvent::FocusOut:
        keypadHost().setKeypadTarget(nullptr);
        if (gpNumPad)
            gpNumPad->setVisible(false);
        if (gpNumCharPad)
            gpNumCharPad->setVisible(false);
        break;
    case QEvent::MouseButtonRelease:
        // A touch on a window that is not the active one (a dialog just
        // shown) gives the field the window's focus, but its focus-in comes
        // only once the window system has activated the window, after this
        // release: the touch makes the field the target itself, so the
        // first touch opens the keypad.
        if (!keypadHost().keypadTarget() && window()->focusWidget() == this && !hasFocus())
            becomeTarget();
        if (keypadHost().keypadTarget())
            openKeypad();
        break;
    default:
        break;
    }
    return QLineEdit::event(e);
}

void Edit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Period) {
        emit sig_Dot();
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (gpNumCharPad && gpNumCharPad->isVisible()) {
            gpNumCharPad->HideUpdate();
        } else if (gpNumPad && gpNumPad->isVisible()) {
            gpNumPad->HideUpdate();
        } else {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), mapToGlobal(QPointF(0, 0)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(this, &release);
        }
    }
    QLineEdit::keyPressEvent(e);
}
