#include "judgementfence.h"

#include "cyclecontroller.h"

#include <QEvent>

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

bool JudgementFence::eventFilter(QObject* watched, QEvent* event)
{
    if (waitsFor(event->type()) && cycle_ && cycle_->judgementOut())
        cycle_->settleJudgements();
    return QObject::eventFilter(watched, event);
}
