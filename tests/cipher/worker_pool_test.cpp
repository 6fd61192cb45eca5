// SPDX-License-Identifier: GPL-3.0-or-later
// The worker pool's tasks beside the items: the order that `after` gives, serial tasks one at a
// time, errors, and batches abandoned.
#include "cipher/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_message.h"

namespace torvek {
namespace {

using Kind = WorkerPool::Kind;

// Work that takes a while and cannot be left out by the compiler.
uint64_t Busy(uint64_t seed) {
  // The volatile variable forces a real load and store in each of the 200,000 rounds. The
  // arithmetic is unsigned, so it wraps without undefined behaviour.
  volatile uint64_t value = seed;
  for (int i = 0; i < 200'000; ++i) value = value * 6364136223846793005ULL + 1442695040888963407ULL;
  return value;
}

TEST(WorkerPoolTasks, EveryTaskRunsOnceAndAfterWaitsForTheWholeBatch) {
  WorkerPool& pool = WorkerPool::Shared();
  for (const int threads : {1, 2, 6}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    constexpr int kFirst = 24;
    std::vector<std::atomic<int>> runs(kFirst);
    std::atomic<int> first_done{0};
    // Starts at -1 so that a second task that never ran is told apart from one that ran too early
    // and saw 0.
    std::atomic<int> seen_by_second{-1};
    WorkerPool::Batch first;
    WorkerPool::Batch second;
    for (int i = 0; i < kFirst; ++i) {
      // The index is captured by value because the loop moves on before the task may run. The rest
      // is captured by reference, so both batches must be waited for before these locals go out of
      // scope.
      pool.Post(first, Kind::kParallel, threads, [&, i] {
        Busy(static_cast<uint64_t>(i));
        ++runs[static_cast<size_t>(i)];
        // Counted last, so a total of 24 means that every first task has finished its work.
        ++first_done;
      });
    }
    pool.Post(
        second, Kind::kParallel, threads, [&] { seen_by_second = first_done.load(); }, &first);
    // The second batch is waited for before the first. The other way round, the first would be
    // complete in any case and the count would prove nothing about `after`.
    pool.Wait(second);
    EXPECT_EQ(seen_by_second.load(), kFirst);
    pool.Wait(first);
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  }
}

TEST(WorkerPoolTasks, SerialTasksNeverOverlapWhateverTheirBatches) {
  // Parallel tasks between them keep the other threads busy meanwhile.
  WorkerPool& pool = WorkerPool::Shared();
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  WorkerPool::Batch batches[3];
  for (int i = 0; i < 30; ++i) {
    pool.Post(batches[i % 3], Kind::kSerial, 6, [&, i] {
      const int now = ++running;
      int seen = most.load();
      // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends once
      // this value is stored or another task has stored one as high. Two overlapping tasks would
      // give now = 2 and leave 2 in `most`.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      Busy(static_cast<uint64_t>(i));
      --running;
    });
    pool.Post(batches[i % 3], Kind::kParallel, 6, [i] { Busy(static_cast<uint64_t>(i)); });
  }
  for (WorkerPool::Batch& batch : batches) pool.Wait(batch);
  // Exactly 1: a 2 would mean an overlap, a 0 that no serial task ran.
  EXPECT_EQ(most.load(), 1);
}

TEST(WorkerPoolTasks, AnErrorLeavesTheRestOfItsBatchAndWhatFollowsIt) {
  // On one thread the waiter runs every task itself, in the order they were posted.
  WorkerPool& pool = WorkerPool::Shared();
  // A plain vector without a lock, which holds only while every task here is posted for one
  // thread.
  std::vector<std::string> ran;
  WorkerPool::Batch failing;
  WorkerPool::Batch following;
  WorkerPool::Batch apart;
  pool.Post(failing, Kind::kParallel, 1, [&] { ran.emplace_back("first"); });
  pool.Post(failing, Kind::kSerial, 1, [&] {
    ran.emplace_back("thrower");
    throw std::runtime_error("the disk is full");
  });
  pool.Post(failing, Kind::kParallel, 1, [&] { ran.emplace_back("left out"); });
  pool.Post(
      following, Kind::kParallel, 1, [&] { ran.emplace_back("after"); }, &failing);
  pool.Post(apart, Kind::kParallel, 1, [&] { ran.emplace_back("apart"); });
  EXPECT_EQ(testing::MessageOf<std::runtime_error>([&] { pool.Wait(following); }),
            "the disk is full");
  // The error stays with its batch: the wait on the follower has already thrown it, and this one
  // throws it again.
  EXPECT_EQ(testing::MessageOf<std::runtime_error>([&] { pool.Wait(failing); }),
            "the disk is full");
  pool.Wait(apart);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "thrower", "apart"}));
}

TEST(WorkerPoolTasks, AnAbandonedBatchRunsNothingMore) {
  WorkerPool& pool = WorkerPool::Shared();
  std::atomic<int> ran{0};
  WorkerPool::Batch abandoned;
  WorkerPool::Batch following;
  // With one thread nothing runs until someone waits, so the count of 0 is certain. With more,
  // some tasks could run before the batch is abandoned.
  for (int i = 0; i < 5; ++i) pool.Post(abandoned, Kind::kParallel, 1, [&] { ++ran; });
  pool.Post(
      following, Kind::kParallel, 1, [&] { ++ran; }, &abandoned);
  pool.Abandon(abandoned);
  pool.Abandon(following);
  EXPECT_EQ(ran.load(), 0);
}

// The suffix DeathTest makes googletest run this suite ahead of the ordinary ones. The statement
// runs in a child process, so the abort ends only that child.
TEST(WorkerPoolTasksDeathTest, WhatFollowsAnAbandonedBatchIsNeverWaitedFor) {
  // It would return as if its tasks had run.
  EXPECT_DEATH(
      {
        WorkerPool& pool = WorkerPool::Shared();
        WorkerPool::Batch abandoned;
        WorkerPool::Batch following;
        pool.Post(abandoned, Kind::kParallel, 1, [] {});
        pool.Post(
            following, Kind::kParallel, 1, [] {}, &abandoned);
        pool.Abandon(abandoned);
        pool.Wait(following);
      },
      "internal check failed at src/cipher/worker_pool.cpp:[0-9]+: !batch.failed_ \\|\\| "
      "batch.error_");
}

}  // namespace
}  // namespace torvek
