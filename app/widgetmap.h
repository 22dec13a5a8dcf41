#pragma once
// For the through-the-screen tests, off the panel only: with
// MOULDMON_WIDGET_MAP=FILE the program writes FILE (atomically) each time
// FILE.request appears, and removes the request.  One JSON line per shown
// widget: class, text (buttons, check boxes, labels, combos, a box's
// message), window class, the classes of its containers, its rectangle on
// the screen, whether its window is modal, and whether it is what a touch
// at its centre meets.  The tests read where to touch from it;
// they touch only through the window system's input.
#include <QString>

class QWidget;

namespace widgetmap {
// Installs the watch when the variable is set and the panel mode is off.
void InstallFromEnvironment();
// The lines as written, for every shown widget of every window.
QString Describe();
}
