#include "sharedboxes.h"

#include "choosebox.h"
#include "messages.h"
#include "warnbox.h"

ChooseBox& SharedChooseBox()
{
    if (!gpChooseBox)
        gpChooseBox = new ChooseBox(nullptr);
    return *gpChooseBox;
}

WarnBox& SharedWarnBox()
{
    if (!gpWarnBox)
        gpWarnBox = new WarnBox(nullptr);
    return *gpWarnBox;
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
