#pragma once
// Set-up shared by the command-line tools, called first in main.

// glog for a tool: warnings and errors on stderr, INFO dropped, no log
// files.  Without it glog writes every line to stderr under "Logging
// before InitGoogleLogging()".
void InitToolLogging(const char* program);

// For the tools that only draw into files: the offscreen platform when
// there is no display and none was chosen, so that they run on a server or
// in a build without xvfb.  Before the QApplication is made.
void UseOffscreenWithoutDisplay();
