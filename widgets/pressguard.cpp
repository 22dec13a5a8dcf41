/*
 * An application-wide event filter that records when each visible widget is shown, moved or
 * restacked. It swallows a mouse press on a widget if that widget, or an ancestor up to its
 * window, changed within the settle time. After a press is dropped, dropping_ holds that widget so
 * the rest of the touch is swallowed too, and any press that passes clears it.
 */
#include "pressguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <glog/logging.h>

namespace {
qint64 monotonicMs()
{
    // A single clock, started on first use and shared by every guard built without a clock of its
    // own.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}
}   // namespace

PressGuard::PressGuard(std::function<qint64()> nowMs, int settleMs, QObject* parent)
    : QObject(parent), nowMs_(nowMs ? std::move(nowMs) : monotonicMs), settleMs_(settleMs)
{
}

void PressGuard::Install()
{
    // Under a plain QCoreApplication nothing is installed. The guard is the application's child,
    // so it lives as long as the application.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->installEventFilter(new PressGuard({}, kSettleMs, app));
}

void PressGuard::noteChange(const QWidget* w)
{
    const qint64 now = nowMs_();
    // Only the last moments matter: older entries go, so the table stays
    // small and a key left by a deleted widget is soon forgotten.
    if (changedAt_.size() > 256)
        changedAt_.removeIf([&](const auto& it) { return now - it.value() >= settleMs_; });
    changedAt_.insert(w, now);
}

bool PressGuard::justChanged(const QWidget* w) const
{
    const qint64 now = nowMs_();
    // The walk up the parents stops at the window, so a change in another window never blocks a
    // press here.
    for (; w; w = w->parentWidget()) {
        const auto it = changedAt_.constFind(w);
        if (it != changedAt_.constEnd() && now - it.value() < settleMs_)
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

bool PressGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::ZOrderChange:
        if (w->isVisible())
            noteChange(w);
        return false;
    case QEvent::MouseButtonPress:
        // The press is dropped and recorded, so the later events of the same touch can be matched.
        if (justChanged(w)) {
            LOG(INFO) << "a press on " << w->metaObject()->className() << " \""
                      << w->objectName().toStdString() << "\" dropped: it had just appeared or moved";
            dropping_ = w;
            return true;
        }
        dropping_ = nullptr;
        return false;
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
        // Only events for the stored widget are swallowed. QPointer turns null if that widget is
        // deleted mid-touch, which lets everything through.
        return dropping_ && dropping_ == w;
    case QEvent::MouseButtonRelease:
        if (dropping_ && dropping_ == w) {
            dropping_ = nullptr;
            return true;
        }
        return false;
    default:
        return false;
    }
}
