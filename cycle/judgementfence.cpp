#include "judgementfence.h"

#include "cyclecontroller.h"

#include <QEvent>
#include <QSocketNotifier>

JudgementFence::JudgementFence(CycleController* cycle, QObject* parent) : QObject(parent), cycle_(cycle) {}

bool JudgementFence::waitsFor(int eventType)
{
    switch (eventType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::SockAct:
        return true;
    default:
        return false;
    }
}

bool JudgementFence::takesInput(const QObject* receiver)
{
    return receiver->isWidgetType() || receiver->isWindowType() || qobject_cast<const QSocketNotifier*>(receiver);
}

bool JudgementFence::eventFilter(QObject* watched, QEvent* event)
{
    // The event itself is read last, and only when a widget, a window or a
    // socket notifier gets it: a queued call another thread posted (to an
    // inbox) came through Qt's queue, whose lock the race checker does not
    // see, so reading it here would look unordered with its making.
    if (cycle_ && cycle_->judgementOut() && takesInput(watched) && waitsFor(event->type()))
        cycle_->settleJudgements();
    return QObject::eventFilter(watched, event);
}
