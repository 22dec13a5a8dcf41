// The main window's side button bar and the services it gives the camera
// views (a press restarts the hide timer and brings the bar back) and the
// cycle (labels, hiding, the snapshot choice, the capture-mode label).
#include "mojuwizard.h"

#include "colorbutton.h"
#include "indexbutton.h"
#include "lostlinkboxes.h"
#include "messages.h"
#include "screenstates.h"
#include "settingspage.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

void MoJuWizard::MakeSideBar()
{
    sideBar = new IndexButton(this);
    sideBar->Connect(this);
}

// The bar exists from construction step 20 on; the calls before it (a
// nested event loop of an earlier start-up box) find nothing to change.

void MoJuWizard::restartSideBarHideTimer(int ms)
{
    if (sideBar)
        sideBar->hideTimer->start(ms);
}

// The bar's own state, so that the answer is the same before the window is
// first shown.
bool MoJuWizard::sideBarVisible() const
{
    return sideBar && !sideBar->isHidden();
}

namespace {

// The settings dialog or one of its side dialogs is open.  A side dialog
// hides the dialog and leaves camera views beside it.
bool settingsSessionOpen(const MoJuWizard& w)
{
    if (w.settingsPageVisible())
        return true;
    for (const QWidget* side :
         {w.cameraNumberDialog, w.otherNetDialog, w.ioNameDialog, w.cavityDialog, w.hardwareConfigViewer})
        if (side && side->isVisible())
            return true;
    return false;
}

}   // namespace

// Showing unfolds it (IndexButton::showEvent); above the camera views and
// under every page and dialog of the window that is open: nothing of the bar
// lies over them or takes a touch meant for them.  The area page stands in
// the bar's own column, so while it is open the bar stays away; so it does
// during a settings session, whose edits its Help, statistics and commands
// would otherwise open over.
void MoJuWizard::showSideBar()
{
    if (!sideBar || areaPageVisible() || settingsSessionOpen(*this))
        return;
    sideBar->show();
    sideBar->raise();
    StackSideBarUnderPages();
}

void MoJuWizard::StackSideBarUnderPages()
{
    if (!sideBar || sideBar->isHidden())
        return;
    QWidget* settings = settingsPage ? settingsPage->pageWidget() : nullptr;
    const QList<QWidget*> pages = {settings, helpPage, cameraNumberDialog, otherNetDialog,
                                   ioNameDialog, cavityDialog, hardwareConfigViewer};
    // The lowest open page: the children's order is their stacking order.
    for (QObject* child : children()) {
        auto* page = qobject_cast<QWidget*>(child);
        if (page && pages.contains(page) && !page->isWindow() && page->isVisible()) {
            sideBar->stackUnder(page);
            return;
        }
    }
}

void MoJuWizard::unfoldSideBar()
{
    if (sideBar)
        sideBar->checkShowHide();
}

void MoJuWizard::hideSideBar()
{
    if (sideBar)
        sideBar->hide();
}

void MoJuWizard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        setStartStopButtonText(Msg(runState == RunStateStopped ? 136 : 127));
        setSkipButtonText(Msg(skipActive ? 576 : 573));
        RelabelLostLinkBoxes();
        if (unguardedNotice && unguardedNotice->isVisible())
            showUnguardedNotice(true);
    }
    QWidget::changeEvent(event);
}

void MoJuWizard::setSkipButtonText(const QString& text)
{
    if (sideBar)
        sideBar->skipButton->setText(text);
}

void MoJuWizard::setStartStopButtonText(const QString& text)
{
    if (sideBar)
        sideBar->startStopButton->setText(text);
}

// Without the bar the choice is the first detection.
int MoJuWizard::CurChooseTrig() const
{
    return sideBar ? sideBar->CurChooseTrig() : 0;
}

void MoJuWizard::ReSetCaptureMode()
{
    if (sideBar)
        sideBar->ReSetCaptureMode();
}
