#include "storenotice.h"

#include "messages.h"
#include "sharedboxes.h"
#include "threadinbox.h"
#include "warnbox.h"

#include <QApplication>
#include <QTimer>
#include <glog/logging.h>

#include <deque>

namespace {

struct Notice {
    int messageId;
    QString detail;
};

// GUI thread only: the notices not shown yet, oldest first.
std::deque<Notice>& waiting()
{
    static std::deque<Notice> notices;
    return notices;
}

bool showing = false;

// Shows the waiting notices one after the other, never inside another box:
// the shared box cannot run twice at once, and a box at start-up would
// otherwise come before the language of the run is known.
void showWaiting()
{
    if (showing || waiting().empty())
        return;
    if (QApplication::activeModalWidget() || (gpWarnBox && gpWarnBox->isVisible())) {
        QTimer::singleShot(300, qApp, showWaiting);
        return;
    }
    showing = true;
    while (!waiting().empty()) {
        const Notice n = waiting().front();
        waiting().pop_front();
        SharedWarnBox();   // made, and owned, where no window made it yet
        WarnMessage(n.messageId, n.detail.isEmpty() ? Msg(n.messageId) : Msg(n.messageId) + QLatin1Char('\n') + n.detail);
    }
    showing = false;
}

}   // namespace

void TellStoreTrouble(int messageId, const QString& detail)
{
    LOG(WARNING) << "told: message " << messageId << " " << detail.toStdString();
    // Boxes need the widget application; without one the log line is all.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // One inbox on the GUI thread for the life of the program.
    static ThreadInbox* const inbox = [app] {
        auto* box = new ThreadInbox;
        box->moveToThread(app->thread());
        return box;
    }();
    inbox->post([messageId, detail] {
        waiting().push_back({messageId, detail});
        showWaiting();
    });
}
