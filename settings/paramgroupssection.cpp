// The advanced page's parameter groups: the list, and backup, restore and
// delete on the combo and the name field.  The questions are asked here on
// the GUI thread; the copies run on a worker behind the progress box, so
// the detection cycle keeps running while a group is copied.
#include "paramgroupssection.h"

#include "advancedpage.h"
#include "wizardparawidget.h"

#include "cameraglobals.h"
#include "choosebox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "edit.h"
#include "mapplication.h"
#include "messages.h"
#include "numcharinput.h"
#include "paramgroups.h"
#include "threadinbox.h"
#include "progressbox.h"
#include "projectmessages.h"
#include "settingshost.h"
#include "warnbox.h"
#include "wizardpara.h"

#include <QDir>
#include <QElapsedTimer>
#include <glog/logging.h>

#include <thread>

// One group operation at a time on a thread of its own, with the progress
// box ("<caption>" over "k / n" files) shown meanwhile; the end is handed
// back to the GUI thread.
class ParamGroupRun : public QObject {
public:
    using Work = std::function<ParamGroups::Result(ParamGroups&)>;
    using Done = std::function<void(const ParamGroups::Result&)>;

    explicit ParamGroupRun(QObject* parent) : QObject(parent) {}
    ~ParamGroupRun() override
    {
        if (worker_.joinable())
            worker_.join();
        delete box_;
    }

    bool running() const { return running_; }

    // False (nothing started) while one runs.
    bool start(int captionId, Work work, Done done, std::function<bool(const QString&)> fault)
    {
        if (running_)
            return false;
        if (worker_.joinable())
            worker_.join();
        running_ = true;
        if (!box_)
            box_ = new ProgressBox(nullptr);
        box_->setText(Msg(captionId), captionId);
        box_->setProgress(0, 0);
        box_->show();
        const QString programDir = QDir::currentPath();
        worker_ = std::thread([this, programDir, work = std::move(work), done = std::move(done),
                               fault = std::move(fault)] {
            ParamGroups groups(programDir);
            groups.fault = fault;
            QElapsedTimer shown;
            shown.start();
            groups.progress = [this, &shown](int k, int n) {
                if (k != n && shown.elapsed() < 40)
                    return;
                shown.restart();
                inbox_.post([this, k, n] { box_->setProgress(k, n); });
            };
            const ParamGroups::Result r = work(groups);
            inbox_.post([this, r, done] { finish(r, done); });
        });
        return true;
    }

private:
    void finish(const ParamGroups::Result& r, const Done& done)
    {
        if (worker_.joinable())
            worker_.join();
        box_->hide();
        running_ = false;
        done(r);
    }

    ProgressBox* box_ = nullptr;
    bool running_ = false;
    std::thread worker_;
    ThreadInbox inbox_{this};   // the worker's progress and end, to this thread
};

namespace {

// The live record's group index, and the edit copy's with it: Confirm
// compares the two records whole, and a group change is no edit.
void setGroupIndex(int index)
{
    if (gpWPara)
        gpWPara->paramGroupIndex = index;
    if (gpWParaBak)
        gpWParaBak->paramGroupIndex = index;
    if (gpWPara && !gpWPara->SaveAddFile())
        LOG(ERROR) << "parameter groups: sysadd.txt not written";
}

// The message for a name that cannot be used; true when it can.
bool nameUsable(ParamGroups::NameCheck check)
{
    switch (check) {
    case ParamGroups::NameCheck::Ok: return true;
    case ParamGroups::NameCheck::Empty: WarnMessage(282); return false;
    case ParamGroups::NameCheck::Refused: WarnMessage(kMsgGroupNameRefused); return false;
    case ParamGroups::NameCheck::Protected: WarnMessage(kMsgDefaultGroupProtected); return false;
    }
    return false;
}

}   // namespace

ParamGroupsSection::ParamGroupsSection(AdvancedPage& page, SettingsHost& host,
                                       std::function<ConfirmOutcome()> confirm)
    : QObject(&page), advanced(&page), host_(&host), confirm_(std::move(confirm))
{
}

void ParamGroupsSection::Wire()
{
    paraGroupDir = QDir::current().filePath(ParamGroups::kFolder);
    if (advanced->groupCombo)
        connect(advanced->groupCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &ParamGroupsSection::SlotParaGroupChange);
    const std::pair<int, void (ParamGroupsSection::*)()> buttons[] = {
        {182, &ParamGroupsSection::SlotParaGroupBackup},
        {183, &ParamGroupsSection::SlotParaGroupRestore},
        {184, &ParamGroupsSection::SlotParaGroupDelete},
    };
    for (const auto& [id, slot] : buttons) {
        ColorButton* b = advanced->ActionButton(id);
        if (!b)
            continue;
        connect(b, &QAbstractButton::clicked, this, slot);
    }
    ParaGroupUpdateList();
}

bool ParamGroupsSection::groupWorkRunning() const { return groupRun && groupRun->running(); }

void ParamGroupsSection::ParaGroupUpdateList()
{
    const QStringList groups = ParamGroups(QDir::currentPath()).list();
    if (advanced->groupCombo) {
        const QSignalBlocker quiet(advanced->groupCombo);
        advanced->groupCombo->clear();
        for (int i = 0; i < groups.size(); ++i)
            advanced->groupCombo->addItem(groups[i], i);
    }
    host_->setParamGroupList(groups);
}

void ParamGroupsSection::SlotParaGroupChange(int)
{
    if (advanced->groupNameEdit && advanced->groupCombo)
        advanced->groupNameEdit->setText(advanced->groupCombo->currentText());
}

void ParamGroupsSection::SlotParaGroupBackup()
{
    if (!advanced->groupNameEdit || groupWorkRunning())
        return;
    const QString name = advanced->groupNameEdit->text();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    if (!nameUsable(ParamGroups::CheckName(name)) || !AskYes(283))
        return;
    // The pending edits first, so the group holds what the pages show; a
    // refused or failed Confirm would leave the group with other values.
    const ConfirmOutcome outcome = confirm_();
    if (outcome == ConfirmOutcome::Refused || outcome == ConfirmOutcome::SaveFailed)
        return;
    const bool exists = ParamGroups(QDir::currentPath()).list().contains(name);
    if (exists && !AskYes(284))
        return;
    if (!groupRun)
        groupRun = new ParamGroupRun(this);
    const int detections = gDNum;
    groupRun->start(
        182, [name, detections](ParamGroups& g) { return g.backup(name, detections); },
        [this, name](const ParamGroups::Result& r) {
            if (!r.ok) {
                WarnMessage(kMsgGroupNotSaved);
                return;
            }
            ParaGroupUpdateList();
            const int index = advanced->groupCombo ? advanced->groupCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
            if (index < 0)
                return;
            setGroupIndex(index);
            advanced->groupCombo->setCurrentIndex(index);
        },
        groupFault);
}

void ParamGroupsSection::SlotParaGroupRestore()
{
    if (!advanced->groupCombo || groupWorkRunning())
        return;
    const int index = advanced->groupCombo->currentIndex();
    const QString name = advanced->groupCombo->currentText();
    if (index < 0 || name.isEmpty())
        return;
    // The pending edits are not committed: the restored set replaces them.
    if (!AskYes(285))
        return;
    if (!groupRun)
        groupRun = new ParamGroupRun(this);
    const int detections = gDNum;
    groupRun->start(
        183, [name, detections](ParamGroups& g) { return g.restore(name, detections); },
        [this, index, name](const ParamGroups::Result& r) {
            if (!r.ok) {
                WarnMessage(kMsgGroupNotRestored);
                return;
            }
            setGroupIndex(index);
            host_->insertRecord(Msg(286).arg(name));
            host_->flushBeforeGroupReboot();
            // The restored set is read at the next start.  Still running:
            // the record and areas in memory are the replaced ones, and
            // saving them would undo the restore, so the host refuses every
            // save until then.
            if (!RequestReboot()) {
                host_->reopenAfterGroupReboot();
                WarnMessage(kMsgGroupAwaitsRestart);
            }
        },
        groupFault);
}

void ParamGroupsSection::SlotParaGroupDelete()
{
    if (!advanced->groupCombo || groupWorkRunning())
        return;
    const int index = advanced->groupCombo->currentIndex();
    const QString name = advanced->groupCombo->currentText();
    if (index < 0 || name.isEmpty())
        return;
    if (ParamGroups::CheckName(name) == ParamGroups::NameCheck::Protected) {
        WarnMessage(kMsgDefaultGroupProtected);
        return;
    }
    if (!AskYes(287))
        return;
    if (!groupRun)
        groupRun = new ParamGroupRun(this);
    // The group index stays: it points at the group that follows.
    groupRun->start(
        184, [name](ParamGroups& g) { return g.remove(name); },
        [this, index](const ParamGroups::Result& r) {
            ParaGroupUpdateList();
            if (!r.ok)
                WarnMessage(kMsgGroupNotDeleted);
            if (advanced->groupCombo->count() > 0)
                advanced->groupCombo->setCurrentIndex(qMin(index, advanced->groupCombo->count() - 1));
            SlotParaGroupChange(advanced->groupCombo->currentIndex());
        },
        groupFault);
}
