#pragma once
// The shared boxes (gpChooseBox, gpWarnBox), made without a parent on first
// use: by the main window at its start, or earlier by code that runs before
// it (the exports, a store's damage notice).  The main window adopts them as
// its children and deletes them with itself; a box no window adopted is
// deleted as the application ends.  Either way the global goes back to null
// with its box (the boxes' destructors).  GUI thread only.
class ChooseBox;
class WarnBox;

ChooseBox& SharedChooseBox();
WarnBox& SharedWarnBox();

// Deletes the shared boxes made here that no window adopted; runs as the
// application ends (a post routine), while the widgets still work.
void DeleteUnadoptedSharedBoxes();

// Asks message messageId in the shared Yes/No box: true for YES.
bool AskShared(int messageId);
// Shows message messageId in the shared warning box until it is closed.
void TellShared(int messageId);
