// SPDX-License-Identifier: GPL-3.0-or-later
// What a terminating signal must undo before the process ends: named temporary files that would
// otherwise be left behind, and a terminal whose echo was turned off.
#pragma once

#include <signal.h>
#include <termios.h>

namespace torvek {

// Installs handlers for SIGINT, SIGTERM and SIGHUP that undo what is registered below and then end
// the process by the same signal, so that its parent sees the conventional status. A program that
// handles these signals itself (the window, which closes as if asked to) does not call this.
void UndoOnTerminationSignals();

// A named temporary file, removed by the handlers for as long as the object lives. Only for file
// systems that cannot make unnamed files; at most a few at a time.
class TemporaryPathGuard {
 public:
  explicit TemporaryPathGuard(const char* path);
  ~TemporaryPathGuard();
  TemporaryPathGuard(const TemporaryPathGuard&) = delete;
  TemporaryPathGuard& operator=(const TemporaryPathGuard&) = delete;

 private:
  int slot_;
};

// Settings of a terminal that the handlers put back for as long as the object lives.
class TerminalGuard {
 public:
  TerminalGuard(int fd, const termios& settings);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
};

// Blocks the three signals for the life of the object, for steps that must not be cut in two (a
// new name given to a file and then renamed); they are handled when it goes.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked();
  ~TerminationSignalsBlocked();
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace torvek
