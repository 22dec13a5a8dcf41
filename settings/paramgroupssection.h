#pragma once
// The parameter groups of the advanced page: the list, and backup, restore
// and delete on the page's combo and name field.  Owned by the page; it
// reaches the window through SettingsHost, and a backup commits the pending
// edits first through the dialog's Confirm it is handed.  GUI thread only.
#include <QObject>
#include <QString>

#include <functional>

class AdvancedPage;
class ParamGroupRun;
class SettingsHost;
enum class ConfirmOutcome;

class ParamGroupsSection : public QObject {
    Q_OBJECT
public:
    ParamGroupsSection(AdvancedPage& page, SettingsHost& host, std::function<ConfirmOutcome()> confirm);

    // Connects the page's group controls and fills the list (end of the
    // dialog's construction).
    void Wire();

    // "./paraGroup", one folder per group (set by Wire).
    QString paraGroupDir;
    // The group operation on its worker (one at a time), made at the first.
    ParamGroupRun* groupRun = nullptr;
    bool groupWorkRunning() const;
    // Handed to every group operation: true for a step ("copy <path>",
    // "move <path>") makes it fail there; tests break an operation half way.
    std::function<bool(const QString& step)> groupFault;

public slots:
    // Refills the group combo from the folders (signals blocked, so the
    // name field stays) and hands the list to the status strip.
    void ParaGroupUpdateList();
    void SlotParaGroupChange(int index);
    // The questions here; the copies on a worker behind the progress box.
    void SlotParaGroupBackup();
    void SlotParaGroupRestore();
    void SlotParaGroupDelete();

private:
    AdvancedPage* advanced;
    SettingsHost* host_;
    std::function<ConfirmOutcome()> confirm_;
};
