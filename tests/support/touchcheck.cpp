/*
 * Decides whether a modal box could be answered by touch: Describe names a widget by class, button
 * text and window class for the messages, and UntouchableReason returns an empty string when the
 * box passes, else the reason for the first failed check. The checks run in order: shown, lying
 * inside both the platform screen and the gShowW by gShowH panel, topmost at each visible button's
 * centre, and being the active modal window.
 */
#include "touchcheck.h"

#include "globals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace {
QString Describe(const QWidget* w)
{
    // widgetAt yields null where no widget lies under the point.
    if (!w)
        return QStringLiteral("nothing");
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        name += QStringLiteral(" \"%1\"").arg(b->text());
    if (w->window() != w)
        name += QStringLiteral(" in %1").arg(QString::fromLatin1(w->window()->metaObject()->className()));
    return name;
}
}

QString UntouchableReason(const QWidget* box, const QString& caption)
{
    const QString who = QStringLiteral("box \"%1\" (%2)").arg(caption, QString::fromLatin1(box->metaObject()->className()));
    if (!box->isVisible())
        return who + QStringLiteral(" is not shown");
    const QScreen* screen = box->screen();
    const QRect onScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
    // The panel's screen (what the program lays out for) and the platform's.
    const QRect panel(0, 0, gShowW, gShowH);
    // A box without a screen fails too.
    if (!screen || !screen->geometry().contains(onScreen) || !panel.contains(onScreen))
        return who + QStringLiteral(" at (%1,%2) %3x%4 does not lie inside the screen %5x%6").arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height()).arg(gShowW).arg(gShowH);
    const auto buttons = box->findChildren<QAbstractButton*>();
    for (const QAbstractButton* button : buttons) {
        if (!button->isVisibleTo(box))
            continue;
        const QPoint centre = button->mapToGlobal(button->rect().center());
        const QWidget* top = QApplication::widgetAt(centre);
        // A child of the button, such as a label inside it, still takes the touch.
        if (top != button && !button->isAncestorOf(top))
            return who + QStringLiteral(": at the centre of its button \"%1\" the topmost widget is %2").arg(button->text(), Describe(top));
    }
    // Passes when no modal widget is active.
    if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != box->window())
        return who + QStringLiteral(" is not the modal box in front; %1 is").arg(Describe(QApplication::activeModalWidget()));
    return QString();
}
