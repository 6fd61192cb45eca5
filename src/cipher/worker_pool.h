// SPDX-License-Identifier: GPL-3.0-or-later
// Threads that live as long as the process and are woken when there is work: the items of the
// passes, and the reads and writes of a stream beside them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace torvek {

// A pass over a portion of a few megabytes takes a few milliseconds: starting threads for each
// one and polling for their end with 1 ms sleeps cost a measurable share of it (32 thread starts
// and up to 32 ms of sleeping for 256 MiB). These threads are made once, sleep on a condition
// variable, and wake the caller the moment the last item is done.
//
// Beside the items they run tasks: a stream's reads and writes, which go on while the passes walk
// and across the ends of their calls, so that the writing of a file, which the kernel does one
// call at a time, never waits for a walk to end (see file_cipher.cpp).
class WorkerPool {
 public:
  // The pool of the process; it grows when a caller asks for more threads than it has.
  static WorkerPool& Shared();

  // Runs item(i) once for every i in 0..items-1 on up to `threads` threads, the calling thread one
  // of them. Each thread takes the next item when it is done with one, so a thread that the system
  // deschedules holds up the others by at most the item it has. Where a thread cannot be started
  // (a limit on processes or memory), fewer do the work, down to the calling thread alone. A
  // thread busy with a task joins when the task is done; the call returns when the last item is
  // done, whoever did it.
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

  // The tasks posted together, to be waited for together.
  class Batch {
   public:
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // A batch must be waited for (Wait or Abandon) before it goes: its tasks refer to it.
    ~Batch() = default;

   private:
    friend class WorkerPool;
    int64_t pending_ = 0;  // tasks posted and not yet done; guarded by the pool's mutex
    bool failed_ = false;  // a task threw: the others not yet started are left out
    std::exception_ptr error_;
  };

  // kSerial tasks run one at a time, whichever batches they belong to: the writes of one file,
  // which the kernel takes one after another anyway, so that no second thread waits for the first
  // instead of walking. kParallel tasks run on as many threads as are free.
  enum class Kind { kParallel, kSerial };

  // Queues a task of `batch`, to be run on a thread of the pool that has no item to do, at most
  // `threads` - 1 of them (the pool grows to that many), or by a thread that waits for a batch. A
  // task with `after` runs only once every task of `after` is done, and is left out, its batch
  // failed with the same error, when one of them threw. Tasks are started in the order they were
  // posted, as far as they may run. A task may not call ForEach or Wait.
  void Post(Batch& batch, Kind kind, int threads, std::function<void()> task,
            const Batch* after = nullptr);

  // Runs tasks, of any batch, until every task of `batch` is done, then throws the first error one
  // of its tasks threw. Not from inside an item or a task.
  void Wait(Batch& batch);

  // Leaves out the tasks of `batch` not yet started and waits for the ones running; throws
  // nothing, keeps nothing of their errors. For a batch whose results are no longer wanted (its
  // buffers are about to go), also when an error is on its way. The tasks that were to follow it
  // are left out too, and their batches may then only be abandoned (checked).
  void Abandon(Batch& batch) noexcept;

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

 private:
  // One ForEach call: kept by the workers that joined it until they leave, also after it ends.
  struct Run {
    const std::function<void(int64_t)>* item;
    const std::function<void()>* while_waiting;
    int64_t items;
    int wanted;  // workers that may take part, 1 first
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> finished{0};  // items done or left out
    std::atomic<bool> stopped{false};
    std::exception_ptr error;  // guarded by the pool's mutex
  };
  struct Task {
    std::function<void()> run;
    Batch* batch;
    const Batch* after;
    Kind kind;
  };

  void Work(int index);  // index: the worker's number, 1 first
  // Runs the run's items until none is left to start.
  void TakeItems(Run& run, bool caller);
  void Fail(Run& run);
  int Grow(int threads);
  // The first task that may start now, taken from the queue; false when none may. With the mutex.
  bool TakeTask(Task& task);
  // Runs a taken task (without the mutex) and counts it done (taking the mutex).
  void RunTask(Task& task, std::unique_lock<std::mutex>& lock);
  bool Runnable(const Task& task) const;

  std::mutex run_mutex_;  // one ForEach at a time
  std::mutex mutex_;
  std::condition_variable wake_;        // the workers: a new run, a task that may start, the end
  std::condition_variable items_done_;  // a ForEach caller: its run's last item is done
  std::condition_variable task_done_;   // a waiter for a batch: a task is done or posted
  std::vector<std::thread> threads_;
  std::shared_ptr<Run> run_;  // the ForEach call in progress
  std::deque<Task> tasks_;
  int task_workers_ = 0;  // the workers that may run tasks, 1 first
  bool serial_running_ = false;
  bool stopping_ = false;
};

}  // namespace torvek
