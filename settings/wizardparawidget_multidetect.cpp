/*
 * Wires a wizard page's custom-IO and IO-name buttons to two windows: an IOWidget built and owned
 * here, and a names dialog that MakeIoNameDialog builds hidden and stores on the window, which the
 * host hands back on demand. Each slot returns silently while its window is missing.
 */
#include "wizardparawidget.h"
#include "mojuwizardsettingshost.h"

#include "colorbutton.h"
#include "customionamewidget.h"
#include "iowidget.h"
#include "mojuwizard.h"
#include "settingshost.h"

#include <algorithm>

void WizardParaWidget::WireMultiDetect()
{
    ioPage = new IOWidget(this);
    // Both buttons leave pendingButtons, every copy of each, before they are connected here.
    for (ColorButton* b : {io->customIoButton, io->ioNameButton})
        pendingButtons.erase(std::remove(pendingButtons.begin(), pendingButtons.end(), b), pendingButtons.end());
    if (io->customIoButton)
        connect(io->customIoButton, &QPushButton::clicked, this, &WizardParaWidget::SlotShowIOWidget);
    if (io->ioNameButton)
        connect(io->ioNameButton, &QPushButton::clicked, this, &WizardParaWidget::SlotShowCustomIONameWidget);
}

void WizardParaWidget::SlotShowIOWidget()
{
    if (!ioPage)
        return;
    ioPage->show();
    ioPage->raise();
}

void WizardParaWidget::SlotShowCustomIONameWidget()
{
    QWidget* names = host_->ioNameDialog();
    if (!names)
        return;
    hidePage();
    names->show();
    names->raise();
}

void MakeIoNameDialog(MoJuWizard& window, WizardParaWidget& dialog)
{
    auto* names = new CustomIONameWidget(&window, &dialog);
    names->init();
    names->hide();
    window.ioNameDialog = names;
}
