// SPDX-License-Identifier: GPL-3.0-or-later
// Threads that live as long as the process and are woken when there is work, for the passes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace torvek {

// A pass over a portion of a few megabytes takes a few milliseconds: starting threads for each
// one and polling for their end with 1 ms sleeps cost a measurable share of it (32 thread starts
// and up to 32 ms of sleeping for 256 MiB). These threads are made once, sleep on a condition
// variable, and wake the caller the moment the last item is done.
class WorkerPool {
 public:
  // The pool of the process; it grows when a caller asks for more threads than it has.
  static WorkerPool& Shared();

  // Runs item(i) once for every i in 0..items-1 on up to `threads` threads, the calling thread one
  // of them. Each thread takes the next item when it is done with one, so a thread that the system
  // deschedules holds up the others by at most the item it has. Where a thread cannot be started
  // (a limit on processes or memory), fewer do the work, down to the calling thread alone.
  //
  // The calling thread runs while_waiting (when given) after each of its items and about every
  // `interval` once none is left, until every item is done: progress is reported from the calling
  // thread only. When an item or while_waiting throws, no further item is started; the items
  // running are finished, and the first error goes on from here.
  //
  // An item must not call ForEach (checked: it would wait for itself); different threads' calls
  // run one after the other.
  void ForEach(int threads, int64_t items, const std::function<void(int64_t)>& item,
               const std::function<void()>& while_waiting = {},
               std::chrono::milliseconds interval = std::chrono::milliseconds(5));

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

 private:
  void Work(int index);  // index: the worker's number, 1 first
  // Runs items until none is left or an error stopped the run; false when it stopped.
  bool TakeItems(bool caller);
  void Fail();
  int Grow(int threads);

  std::mutex run_mutex_;  // one ForEach at a time
  std::mutex mutex_;
  std::condition_variable wake_;  // the workers wait for a new generation
  std::condition_variable done_;  // the caller waits for the last worker
  std::vector<std::thread> threads_;
  // The run in progress.
  const std::function<void(int64_t)>* item_ = nullptr;
  const std::function<void()>* while_waiting_ = nullptr;
  int64_t items_ = 0;
  std::atomic<int64_t> next_{0};
  std::atomic<bool> stopped_{false};
  int wanted_ = 0;   // workers that take part
  int pending_ = 0;  // workers still in the run
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace torvek
