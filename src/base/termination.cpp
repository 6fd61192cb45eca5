// SPDX-License-Identifier: GPL-3.0-or-later
// The signal handlers' registry: fixed slots written before they are marked in use, so that a
// handler interrupting any moment reads either nothing or a whole entry. Everything a handler calls
// is async-signal-safe.
#include "base/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/check.h"

namespace torvek {
namespace {

// Signals whose default action ends the process, caught to undo first. Faults come in two kinds:
// raised by the processor at an instruction, which runs again (and faults again) once the handler
// returns, or sent by another process, which has to be raised again.
constexpr int kAsynchronous[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE,   SIGALRM,
                                 SIGTERM, SIGUSR1,   SIGUSR2, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,     SIGPWR};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct PathSlot {
  std::atomic<bool> claimed{false};  // taken by a guard, whose entry may not be written yet
  std::atomic<bool> used{false};     // the entry is whole
  int directory_fd = -1;
  char name[256] = {};
};
std::array<PathSlot, TemporaryPathGuard::kSlots> path_slots;

struct TerminalSlot {
  std::atomic<bool> used{false};
  int fd = -1;
  termios saved{};
  termios active{};
};
TerminalSlot terminal_slot;

// What each signal did before we took it over: SIG_DFL, or a sanitizer's handler.
std::array<struct sigaction, NSIG> previous_actions;

void RemoveRegisteredFiles() {
  for (PathSlot& slot : path_slots) {
    if (slot.used.load()) ::unlinkat(slot.directory_fd, slot.name, 0);
  }
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool IsFault(int signal_number) {
  return std::find(std::begin(kFaults), std::end(kFaults), signal_number) != std::end(kFaults);
}

// The thread that runs the command, the one that blocks signals for steps that must not be cut.
pid_t command_thread = 0;

// Sent by another process, but delivered to another of our threads: only a fault can be (the
// others are left to the command's thread), and it goes on to the command's thread, which takes it
// when its step is over. What we raise ourselves (abort in any thread) is undone where it is.
bool PassedOnToTheCommandThread(int signal_number, const siginfo_t* info) {
  if (info == nullptr || info->si_code > 0 || info->si_pid == ::getpid()) return false;
  if (command_thread == 0 || ::gettid() == command_thread) return false;
  return ::tgkill(::getpid(), command_thread, signal_number) == 0;
}

void Undo(int signal_number, siginfo_t* info, void* /*context*/) {
  if (PassedOnToTheCommandThread(signal_number, info)) return;
  RemoveRegisteredFiles();
  if (terminal_slot.used.load()) ::tcsetattr(terminal_slot.fd, TCSANOW, &terminal_slot.saved);
  ::sigaction(signal_number, &previous_actions[static_cast<size_t>(signal_number)], nullptr);
  // A fault of the processor: returning runs the instruction again, which now meets the previous
  // handling with the fault's own details.
  if (IsFault(signal_number) && info != nullptr && info->si_code > 0 && signal_number != SIGABRT) {
    return;
  }
  Unblock(signal_number);
  ::raise(signal_number);
}

struct sigaction StopAction();

void Stop(int signal_number) {
  const int saved_errno = errno;
  const bool quiet = terminal_slot.used.load();
  if (quiet) ::tcsetattr(terminal_slot.fd, TCSANOW, &terminal_slot.saved);
  ::signal(signal_number, SIG_DFL);
  Unblock(signal_number);
  ::raise(signal_number);  // stopped here until continued
  const struct sigaction again = StopAction();
  ::sigaction(signal_number, &again, nullptr);
  if (quiet && terminal_slot.used.load()) {
    ::tcsetattr(terminal_slot.fd, TCSANOW, &terminal_slot.active);
  }
  errno = saved_errno;
}

struct sigaction StopAction() {
  struct sigaction action {};
  action.sa_handler = Stop;
  return action;
}

sigset_t AsynchronousSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : kAsynchronous) sigaddset(&signals, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&signals, signal_number);
  }
  return signals;
}

// Takes a signal over unless whoever started us ignores it.
void TakeOver(int signal_number, const struct sigaction& action) {
  struct sigaction& previous = previous_actions[static_cast<size_t>(signal_number)];
  if (::sigaction(signal_number, nullptr, &previous) != 0) return;
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void UndoOnTerminationSignals(std::initializer_list<int> handled_elsewhere) {
  // Taken over twice, the handlers would be asked to undo for a thread that is not the one the
  // first call named, and signals handled elsewhere once would be taken after all.
  static bool taken_over = false;
  TORVEK_CHECK(!taken_over);
  taken_over = true;
  command_thread = ::gettid();
  struct sigaction action {};
  action.sa_sigaction = Undo;
  action.sa_flags = SA_SIGINFO;
  // While one handler runs the others wait: the undoing happens once.
  action.sa_mask = AsynchronousSignals();
  auto ours = [&](int signal_number) {
    return std::find(handled_elsewhere.begin(), handled_elsewhere.end(), signal_number) ==
           handled_elsewhere.end();
  };
  for (const int signal_number : kAsynchronous) {
    if (ours(signal_number)) TakeOver(signal_number, action);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    if (ours(signal_number)) TakeOver(signal_number, action);
  }
  for (const int signal_number : kFaults) {
    if (ours(signal_number)) TakeOver(signal_number, action);
  }
  for (const int signal_number : kStops) {
    if (ours(signal_number)) TakeOver(signal_number, StopAction());
  }
}

TemporaryPathGuard::TemporaryPathGuard(int directory_fd, const char* name) : slot_(-1) {
  const size_t length = std::strlen(name);
  TORVEK_CHECK(length < sizeof PathSlot::name);
  for (size_t i = 0; i < path_slots.size(); ++i) {
    PathSlot& slot = path_slots[i];
    bool free = false;
    if (!slot.claimed.compare_exchange_strong(free, true)) continue;
    slot.directory_fd = directory_fd;
    std::memcpy(slot.name, name, length + 1);
    slot.used.store(true);
    slot_ = static_cast<int>(i);
    return;
  }
  // Every slot is taken: the file would be left behind by a signal without anyone knowing.
  TORVEK_CHECK(slot_ >= 0);
}

TemporaryPathGuard::~TemporaryPathGuard() {
  PathSlot& slot = path_slots[static_cast<size_t>(slot_)];
  slot.used.store(false);
  slot.claimed.store(false);
}

TerminalGuard::TerminalGuard(int fd, const termios& saved, const termios& active) {
  TORVEK_CHECK(!terminal_slot.used.load());
  terminal_slot.fd = fd;
  terminal_slot.saved = saved;
  terminal_slot.active = active;
  terminal_slot.used.store(true);
}

TerminalGuard::~TerminalGuard() { terminal_slot.used.store(false); }

void LeaveSignalsToTheMainThread() {
  sigset_t signals;
  sigfillset(&signals);
  for (const int fault : kFaults) sigdelset(&signals, fault);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  sigset_t signals = AsynchronousSignals();
  for (const int fault : kFaults) sigaddset(&signals, fault);
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace torvek
