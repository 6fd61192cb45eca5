// SPDX-License-Identifier: GPL-3.0-or-later
// The pool's threads: one generation of items at a time, handed out one by one.
#include "cipher/worker_pool.h"

#include <system_error>
#include <utility>

#include "base/check.h"
#include "base/termination.h"

namespace torvek {
namespace {

// Set while a thread takes part in a run (its items, or the caller's reports), so that one that
// starts a run of its own is caught instead of waiting for itself for ever.
thread_local bool in_run = false;

class InRun {
 public:
  InRun() {
    TORVEK_CHECK(!in_run);
    in_run = true;
  }
  ~InRun() { in_run = false; }
  InRun(const InRun&) = delete;
  InRun& operator=(const InRun&) = delete;
};

}  // namespace

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int WorkerPool::Grow(int threads) {
  while (static_cast<int>(threads_.size()) < threads - 1) {
    try {
      const int index = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, index] { Work(index); });
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  return std::min(static_cast<int>(threads_.size()), threads - 1);
}

void WorkerPool::Fail() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = std::current_exception();
  stopped_.store(true);
}

bool WorkerPool::TakeItems(bool caller) {
  for (;;) {
    if (stopped_.load(std::memory_order_relaxed)) return false;
    const int64_t index = next_.fetch_add(1);
    if (index >= items_) return true;
    try {
      (*item_)(index);
      if (caller && *while_waiting_) (*while_waiting_)();
    } catch (...) {
      Fail();
      return false;
    }
  }
}

void WorkerPool::Work(int index) {
  LeaveSignalsToTheMainThread();
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (index > wanted_) continue;
    lock.unlock();
    {
      const InRun running;
      TakeItems(false);
    }
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

void WorkerPool::ForEach(int threads, int64_t items, const std::function<void(int64_t)>& item,
                         const std::function<void()>& while_waiting,
                         std::chrono::milliseconds interval) {
  const InRun running;
  const std::lock_guard<std::mutex> serial(run_mutex_);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    item_ = &item;
    while_waiting_ = &while_waiting;
    items_ = items;
    next_.store(0);
    stopped_.store(false);
    error_ = nullptr;
    wanted_ = items > 1 ? Grow(std::max(1, threads)) : 0;
    pending_ = wanted_;
    ++generation_;
  }
  wake_.notify_all();
  TakeItems(true);
  std::unique_lock<std::mutex> lock(mutex_);
  while (pending_ > 0) {
    // After an error nothing more is reported: the workers are only waited for.
    if (!while_waiting || error_) {
      done_.wait(lock, [&] { return pending_ == 0; });
      break;
    }
    if (done_.wait_for(lock, interval, [&] { return pending_ == 0; })) break;
    lock.unlock();
    try {
      while_waiting();
    } catch (...) {
      Fail();
    }
    lock.lock();
  }
  item_ = nullptr;
  while_waiting_ = nullptr;
  if (error_) {
    std::exception_ptr error = std::exchange(error_, nullptr);
    lock.unlock();
    std::rethrow_exception(error);
  }
}

}  // namespace torvek
