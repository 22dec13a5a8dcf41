#pragma once
// A press lands only on what was under the finger when it went down.  A
// control that appeared, moved or came to the front a moment before the
// press (the side bar shown where the alarm column just closed, a page that
// took the place of another) was not what the finger aimed at: that press
// and the rest of its touch (moves, release, double click) are dropped, so
// the control stays as it was.  The program installs one on the
// application; the tests of other widgets run without it.  GUI thread only.
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

class PressGuard : public QObject {
public:
    // Longer than a finger already on its way takes to land, shorter than a
    // person takes to see a new control and aim at it.
    static constexpr int kSettleMs = 250;

    // nowMs: a monotonic clock in ms (the real one when empty).
    explicit PressGuard(std::function<qint64()> nowMs = {}, int settleMs = kSettleMs, QObject* parent = nullptr);

    // On the application, for the program's whole run.
    static void Install();

    // True when w, or a widget it lies in, appeared, moved or was raised
    // less than the settle time ago.
    bool justChanged(const QWidget* w) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteChange(const QWidget* w);

    std::function<qint64()> nowMs_;
    int settleMs_;
    QHash<const QWidget*, qint64> changedAt_;   // keys are never dereferenced
    QPointer<QWidget> dropping_;                // the touch being dropped
};
