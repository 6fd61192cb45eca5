// SPDX-License-Identifier: GPL-3.0-or-later
// The window program: start-up in its fixed order, then the event loop until the window closes.
#include <signal.h>

#include <cstdio>

#include "EngineCode/start_up.h"
#include "base/exception.h"
#include "widgets/application.h"

int main(int argc, char* argv[]) {
  try {
    torvek::StartUp(argc, argv);
    torvek::OpenFilesOnceRunning(argc, argv);
    torvek::widgets::Application().Run();
  } catch (const torvek::Exception& error) {
    // Only a broken build gets here: the main window's description is compiled in.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  // A window closed by SIGINT, SIGTERM or SIGHUP has ended its run and freed everything like any
  // close; the program then ends by that signal, so that whoever sent it sees the usual status.
  if (const int signal_number = torvek::widgets::Application().TerminatingSignal()) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
  return 0;
}
