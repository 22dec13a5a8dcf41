#include "storenotice.h"

#include "messages.h"
#include "threadinbox.h"
#include "warnbox.h"

#include <QCoreApplication>
#include <QThread>
#include <glog/logging.h>

void TellStoreTrouble(int messageId, const QString& detail)
{
    LOG(WARNING) << "told: message " << messageId << " " << detail.toStdString();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // One inbox on the GUI thread for the life of the program.
    static ThreadInbox* const inbox = [app] {
        auto* box = new ThreadInbox;
        box->moveToThread(app->thread());
        return box;
    }();
    inbox->post([messageId, detail] {
        if (!gpWarnBox)
            gpWarnBox = new WarnBox(nullptr);
        const QString text = detail.isEmpty() ? Msg(messageId) : Msg(messageId) + QLatin1Char('\n') + detail;
        WarnMessage(messageId, text);
    });
}
