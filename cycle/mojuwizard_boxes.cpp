// The main window's alarm boxes for a lost I/O link and lost cameras: shown
// without blocking, so the loop goes on trying to reconnect behind them.
#include "mojuwizard.h"

#include "kitlayout.h"
#include "lostlinkboxes.h"
#include "messages.h"
#include "operationrecord.h"
#include "projectmessages.h"

#include <QLabel>

#include <algorithm>

// Step 5: made once for the program's life, without parent (they stay
// top-level; the language comes later, RelabelLostLinkBoxes).  A window made
// again (tests) takes over the boxes that exist and their shutdown records.
void MoJuWizard::MakeLostLinkBoxes()
{
    if (!gpLostComWarnBox)
        gpLostComWarnBox = new LostComWarnBox(nullptr);
    if (!gpLostCameraWarnBox)
        gpLostCameraWarnBox = new LostCameraWarnBox(nullptr);
    if (!gpReconnectCameraWarnBox)
        gpReconnectCameraWarnBox = new ReconnectCameraWarnBox(nullptr);
    gpLostCameraWarnBox->records = {
        [this](const QString& text) { InsertRecord(text); },
        [this] { FLushAll(); },
        [this] { record_->ReopenAll(); },
    };
}

bool MoJuWizard::lostLinkBoxVisible() const { return !gpLostComWarnBox->isHidden(); }

QString MoJuWizard::lostLinkBoxText() const { return gpLostComWarnBox->message; }

void MoJuWizard::showLostLinkBox(const QString& text)
{
    gpLostComWarnBox->setText(text);
    gpLostComWarnBox->show();
    gpLostComWarnBox->raise();
    gpLostComWarnBox->update();
}

void MoJuWizard::setLostLinkBoxText(const QString& text)
{
    gpLostComWarnBox->setText(text);
    gpLostComWarnBox->update();
}

void MoJuWizard::showLostCameraBox()
{
    gpLostCameraWarnBox->show();
    gpLostCameraWarnBox->raise();
}

void MoJuWizard::hideLostCameraBox() { gpLostCameraWarnBox->hide(); }

void MoJuWizard::showReconnectCameraBox()
{
    gpReconnectCameraWarnBox->show();
    gpReconnectCameraWarnBox->raise();
}

// Not a box: it stays over the camera views, leaves the side bar free for the
// start by hand and takes no touch.
void MoJuWizard::showUnguardedNotice(bool shown)
{
    if (!shown) {
        if (unguardedNotice)
            unguardedNotice->hide();
        return;
    }
    if (!unguardedNotice) {
        unguardedNotice = new QLabel(this);
        unguardedNotice->setObjectName(QStringLiteral("unguardedNotice"));
        unguardedNotice->setAlignment(Qt::AlignCenter);
        unguardedNotice->setWordWrap(true);
        unguardedNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
        unguardedNotice->setStyleSheet(
            QStringLiteral("QLabel { background: #c00000; color: white; border: 4px solid #ffd000; padding: 12px; }"));
    }
    const int w = std::max(320, gShowW * 2 / 3);
    unguardedNotice->setFont(MicroHei(gShowW > 1024 ? 30 : 24));
    unguardedNotice->setText(Msg(kMsgParamsNotGuarded));
    unguardedNotice->setFixedWidth(w);
    unguardedNotice->adjustSize();
    unguardedNotice->move((gShowW - w) / 2, gShowH / 3 - unguardedNotice->height() / 2);
    unguardedNotice->show();
    unguardedNotice->raise();
}
