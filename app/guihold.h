#pragma once
// For the chaos tests, off the panel only: with MOULDMON_TEST_GUI_HOLD=PATH
// (a FIFO, or a file written to at its end) the GUI thread reads lines
// "hold MS" from PATH and sleeps MS milliseconds for each, as a stuck disk
// or a modal box would hold it.  Nothing happens without the variable.
#include <QByteArray>

namespace guihold {
// Installs the reader when the variable is set and the panel mode is off.
void InstallFromEnvironment();
// "hold MS" (MS 1..60000) -> true with *ms.
bool ParseLine(const QByteArray& line, int* ms);
}
