#pragma once
// The main window's two globals, declared apart from the window's header so
// a user of either need not see the window.  Defined with the cycle's other
// globals in cycleglobals.cpp.
class MoJuWizard;

// The main window, set by its constructor before anything reads it.
extern MoJuWizard* gpWin;

// The help page's chapter, set before the help page is shown.
extern int gHelpC;
