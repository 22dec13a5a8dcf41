#include "sharedboxes.h"

#include "choosebox.h"
#include "messages.h"
#include "warnbox.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <utility>

namespace {
// The boxes made here, until a window adopts them or the application ends.
// Kept apart from the globals, which a test may point elsewhere meanwhile.
QList<QPointer<QWidget>>& madeBoxes()
{
    static QList<QPointer<QWidget>> boxes;
    return boxes;
}

template <class Box>
Box* makeShared()
{
    if (madeBoxes().isEmpty())
        qAddPostRoutine(DeleteUnadoptedSharedBoxes);
    auto* box = new Box(nullptr);
    madeBoxes().append(box);
    return box;
}
}   // namespace

ChooseBox& SharedChooseBox()
{
    if (!gpChooseBox)
        gpChooseBox = makeShared<ChooseBox>();
    return *gpChooseBox;
}

WarnBox& SharedWarnBox()
{
    if (!gpWarnBox)
        gpWarnBox = makeShared<WarnBox>();
    return *gpWarnBox;
}

void DeleteUnadoptedSharedBoxes()
{
    const QList<QPointer<QWidget>> made = std::exchange(madeBoxes(), {});
    for (const QPointer<QWidget>& box : made)
        if (box && !box->parent())
            delete box.data();
}

bool AskShared(int messageId)
{
    SharedChooseBox().setText(Msg(messageId), messageId);
    return SharedChooseBox().exec() == 1;
}

void TellShared(int messageId)
{
    SharedWarnBox().setText(Msg(messageId), messageId);
    SharedWarnBox().exec();
}
