// SPDX-License-Identifier: GPL-3.0-or-later
// Threads that live as long as the process and are woken when there is work, for the passes.
#pragma once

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
// variable, and wake the caller the moment the last part is done.
class WorkerPool {
 public:
  // The pool of the process; it grows when a caller asks for more parts than it has threads.
  static WorkerPool& Shared();

  // Runs part(i) for i in 1..parts-1 on the pool's threads and part(0) on the calling thread,
  // then waits for all of them, running while_waiting (when given) about every `interval` as it
  // waits: progress reports are made on the calling thread. When a part or while_waiting throws,
  // `stop` tells the other parts to end early; once all have ended, the first error goes on.
  void Run(int parts, const std::function<void(int)>& part,
           const std::function<void()>& while_waiting, std::chrono::milliseconds interval,
           const std::function<void()>& stop);

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

 private:
  void Work(int index);
  void Fail(const std::function<void()>& stop);

  std::mutex run_mutex_;  // one Run at a time
  std::mutex mutex_;
  std::condition_variable wake_;  // the workers wait for a new generation
  std::condition_variable done_;  // the caller waits for the last part
  std::vector<std::thread> threads_;
  const std::function<void(int)>* part_ = nullptr;
  const std::function<void()>* stop_ = nullptr;
  int parts_ = 0;
  int pending_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace torvek
