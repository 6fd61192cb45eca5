// SPDX-License-Identifier: GPL-3.0-or-later
// The window program: start-up in its fixed order, then the event loop until the window closes.
#include <signal.h>

#include <cstdio>

#include "EngineCode/start_up.h"
#include "base/exception.h"
#include "base/process_start.h"
#include "base/termination.h"
#include "widgets/application.h"

int main(int argc, char* argv[]) {
  // The phrase is typed into this process: from the first moment it leaves no core dump and no
  // other process of the user may trace it or read its memory. A closed standard descriptor gets
  // /dev/null before anything is opened. Every signal that would end the program undoes what a
  // save began, but INT, TERM and HUP, which close the window as its close button does.
  torvek::ForbidCoreDumpsAndTracing();
  torvek::OpenClosedStandardStreams();
  torvek::UndoOnTerminationSignals({SIGINT, SIGTERM, SIGHUP});
  try {
    torvek::StartUp(argc, argv);
    torvek::OpenFilesOnceRunning(argc, argv);
    torvek::widgets::Application().Run();
  } catch (const std::exception& error) {
    // Only a broken build or a machine without memory gets here: the main window's description is
    // compiled in, and errors of the window's handlers are shown in its error dialog.
    std::fprintf(stderr, "%s\n", torvek::MessageFor(error).c_str());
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
