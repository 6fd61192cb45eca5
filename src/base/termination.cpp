// SPDX-License-Identifier: GPL-3.0-or-later
// The signal handlers' registry: fixed slots written before they are marked in use, so that a
// handler interrupting any moment reads either nothing or a whole entry.
#include "base/termination.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace torvek {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct PathSlot {
  std::atomic<bool> claimed{false};  // taken by a guard, whose path may not be written yet
  std::atomic<bool> used{false};     // the path is whole
  char path[PATH_MAX] = {};
};
std::array<PathSlot, 4> path_slots;

struct TerminalSlot {
  std::atomic<bool> used{false};
  int fd = -1;
  termios settings{};
};
TerminalSlot terminal_slot;

void Undo(int signal_number) {
  for (PathSlot& slot : path_slots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  if (terminal_slot.used.load()) ::tcsetattr(terminal_slot.fd, TCSANOW, &terminal_slot.settings);
  // Ended by the signal itself, as if nothing had handled it.
  ::signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
}

sigset_t TerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : kSignals) sigaddset(&signals, signal_number);
  return signals;
}

}  // namespace

void UndoOnTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = Undo;
  // While one handler runs, the others wait: the undoing happens once.
  action.sa_mask = TerminationSignals();
  for (const int signal_number : kSignals) {
    struct sigaction previous {};
    ::sigaction(signal_number, nullptr, &previous);
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (previous.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
  }
}

TemporaryPathGuard::TemporaryPathGuard(const char* path) : slot_(-1) {
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) return;
  for (size_t i = 0; i < path_slots.size(); ++i) {
    PathSlot& slot = path_slots[i];
    bool free = false;
    if (!slot.claimed.compare_exchange_strong(free, true)) continue;
    std::memcpy(slot.path, path, length + 1);
    slot.used.store(true);
    slot_ = static_cast<int>(i);
    return;
  }
}

TemporaryPathGuard::~TemporaryPathGuard() {
  if (slot_ < 0) return;
  PathSlot& slot = path_slots[static_cast<size_t>(slot_)];
  slot.used.store(false);
  slot.claimed.store(false);
}

TerminalGuard::TerminalGuard(int fd, const termios& settings) {
  terminal_slot.fd = fd;
  terminal_slot.settings = settings;
  terminal_slot.used.store(true);
}

TerminalGuard::~TerminalGuard() { terminal_slot.used.store(false); }

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  const sigset_t signals = TerminationSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace torvek
