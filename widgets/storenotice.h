#pragma once
// A store's trouble told in the shared box.  The notice is queued to the GUI
// thread's event loop, so a store may tell from any thread and from inside
// any call; it waits while another box is open, and notices come one after
// the other in the order told.
#include <QString>

// Shows message messageId with detail on a line of its own (gpWarnBox,
// made when missing); without a widget application only the log has it.
void TellStoreTrouble(int messageId, const QString& detail);
