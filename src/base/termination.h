// SPDX-License-Identifier: GPL-3.0-or-later
// What a signal that ends the process must undo first: named temporary files that would otherwise
// be left behind, and a terminal whose echo was turned off; and the terminal's settings across a
// stop and a continue.
#pragma once

#include <signal.h>
#include <termios.h>

#include <initializer_list>

namespace torvek {

// Installs handlers for every signal that ends the process by default and can be caught (INT,
// TERM, HUP, QUIT, PIPE, ALRM, USR1, USR2, XCPU, XFSZ, ..., the real-time ones, and the crashes
// SEGV, BUS, ABRT, FPE, ILL, TRAP, SYS, so std::terminate and failed checks too). Each undoes what
// is registered below and then ends the process by the same signal as if nothing had handled it: a
// crash reaches whatever handled it before (a sanitizer's report), and the parent sees the usual
// status. A signal ignored by whoever started us (nohup) stays ignored. `handled_elsewhere` names
// the signals that the program handles itself (the window closes on INT, TERM and HUP).
//
// Also handles the stop signals TSTP, TTIN and TTOU: while a TerminalGuard is active the terminal
// gets its settings back before the process stops, and the guard's settings again when it
// continues, so a phrase typed after `fg` is not echoed.
//
// Call once, first thing in main, before any thread is started, from the thread that runs the
// command: a fault signal sent by another process but delivered to another thread is passed on to
// it.
void UndoOnTerminationSignals(std::initializer_list<int> handled_elsewhere = {});

// A named temporary file, removed by the handlers for as long as the object lives. Only for file
// systems that cannot make unnamed files. The directory's descriptor must stay open for as long as
// the guard lives. At most kSlots at a time: a further one is a fault of ours, and aborts.
class TemporaryPathGuard {
 public:
  static constexpr int kSlots = 4;
  TemporaryPathGuard(int directory_fd, const char* name);
  ~TemporaryPathGuard();
  TemporaryPathGuard(const TemporaryPathGuard&) = delete;
  TemporaryPathGuard& operator=(const TemporaryPathGuard&) = delete;

 private:
  int slot_;
};

// While the object lives, the handlers put the terminal fd back to `saved` when a signal ends or
// stops the process, and to `active` when it continues. One at a time: the process has one
// controlling terminal, and a second guard is a fault of ours, which aborts.
class TerminalGuard {
 public:
  TerminalGuard(int fd, const termios& saved, const termios& active);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
};

// Blocks the terminating signals for the life of the object, for steps that must not be cut in two
// (a file made and then guarded, a new name given and then renamed); they are handled when it
// goes. The faults are blocked too, for the same signals sent by another process: one raised by
// the processor inside such a step ends the process as if nothing handled it.
// For every thread but the one that runs the command, first thing: a signal sent to the process
// then reaches that one, and waits while it blocks signals for a step, instead of running a
// handler on another thread in the middle of the step. The faults that a thread raises itself
// stay deliverable.
void LeaveSignalsToTheMainThread();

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
