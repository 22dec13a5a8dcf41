#pragma once
// A store's trouble told in the shared box.  The box is queued to the GUI
// thread's event loop, so a store may tell from any thread and from inside
// any call without a nested event loop starting there.
#include <QString>

// Shows message messageId with detail on a line of its own (gpWarnBox,
// made when missing); nothing without an application object.
void TellStoreTrouble(int messageId, const QString& detail);
