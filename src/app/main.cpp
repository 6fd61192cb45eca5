// SPDX-License-Identifier: GPL-3.0-or-later
// The window program: start-up in its fixed order, then the event loop until the window closes.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCode/start_up.h"
#include "app/command_line.h"
#include "base/exception.h"
#include "base/process_start.h"
#include "base/termination.h"
#include "widgets/application.h"

namespace {

// --help and --version: the text must reach standard output, or the status says it did not.
int Print(const std::string& text) {
  errno = 0;
  if (torvek::StandardStreamWasClosed(STDOUT_FILENO) || std::fputs(text.c_str(), stdout) < 0 ||
      std::fflush(stdout) != 0) {
    const int error = torvek::StandardStreamWasClosed(STDOUT_FILENO) ? EBADF
                      : errno != 0                                   ? errno
                                                                     : EIO;
    std::fprintf(stderr, "torvek: Unable to write \"standard output\": %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The phrase is typed into this process: from the first moment it leaves no core dump and no
  // other process of the user may trace it or read its memory. A closed standard descriptor gets
  // /dev/null before anything is opened. Every signal that would end the program undoes what a
  // save began, but INT, TERM and HUP, which close the window as its close button does.
  torvek::ForbidCoreDumpsAndTracing();
  torvek::OpenClosedStandardStreams();
  torvek::UndoOnTerminationSignals({SIGINT, SIGTERM, SIGHUP});
  // The toolkit takes its own options (--display, say) without opening a display, so that what is
  // left can be answered on the terminal before any window, as every desktop program answers it.
  torvek::widgets::TakeToolkitOptions(argc, argv);
  using Action = torvek::WindowCommandLine::Action;
  const torvek::WindowCommandLine line =
      torvek::ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case Action::kHelp:
      return Print(torvek::WindowUsage());
    case Action::kVersion:
      return Print(std::string("torvek ") + TORVEK_VERSION + "\n");
    case Action::kWrongUsage:
      std::fprintf(stderr, "torvek: %s\nTry 'torvek --help' for more information.\n",
                   line.problem.c_str());
      return 2;
    case Action::kRun:
      break;
  }
  try {
    torvek::StartUp(argc, argv);
    torvek::OpenFilesOnceRunning(line.files);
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
