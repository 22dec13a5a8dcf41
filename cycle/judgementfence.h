#pragma once
// While the cycle judges cameras on its workers and the GUI thread goes on,
// a touch, a key or a relay command may change what those judgements read
// (frames, areas, models, parameters): such events wait for the cameras
// being judged first.  Installed on the application; the wait is over once
// the workers' cameras are done, and costs nothing while none are out.
#include <QObject>

class CycleController;

class JudgementFence : public QObject {
    Q_OBJECT
public:
    JudgementFence(CycleController* cycle, QObject* parent);

    // True for the events that wait: input and socket activity.
    static bool waitsFor(int eventType);
    // True for the receivers of those events: widgets, windows and socket
    // notifiers, all living on the GUI thread.
    static bool takesInput(const QObject* receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CycleController* cycle_;
};
