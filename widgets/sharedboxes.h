#pragma once
// The shared boxes (gpChooseBox, gpWarnBox) for code that may run before the
// main window made them (the exports): each is made, without a parent, on
// first use.  GUI thread only.
class ChooseBox;
class WarnBox;

ChooseBox& SharedChooseBox();
WarnBox& SharedWarnBox();

// Asks message messageId in the shared Yes/No box: true for YES.
bool AskShared(int messageId);
// Shows message messageId in the shared warning box until it is closed.
void TellShared(int messageId);
