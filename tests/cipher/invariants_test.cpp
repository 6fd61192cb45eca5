// SPDX-License-Identifier: GPL-3.0-or-later
// What a caller must never do is checked, and fails loudly: file, line and condition, then abort.
// Each case was a fault that went unnoticed (a heap overflow, a deadlock) or could have.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "base/byte_buffer.h"
#include "cipher/pass_engine.h"
#include "cipher/vector_decrypt.h"
#include "cipher/walk_context.h"
#include "cipher/worker_pool.h"
#include "cipher_fixtures.h"

namespace torvek {
namespace {

TEST(InvariantsDeathTest, AByteBufferPositionIsNeverNegative) {
  // Setting -8 and writing used to overflow the heap below the buffer.
  EXPECT_DEATH(
      {
        ByteBuffer buffer;
        buffer.SetPosition(-8);
        buffer.Write("overflow", 8);
      },
      "internal check failed at src/base/byte_buffer.cpp:[0-9]+: position >= 0");
  EXPECT_DEATH(
      {
        ByteBuffer buffer;
        uint8_t byte = 0;
        buffer.Read(&byte, -1);
      },
      "internal check failed at src/base/byte_buffer.cpp:[0-9]+: n >= 0");
}

TEST(InvariantsDeathTest, ARunOfTheWorkerPoolNeverStartsAnotherFromInside) {
  // A pass started from a progress report used to wait for itself for ever.
  EXPECT_DEATH(
      {
        WorkerPool::Shared().ForEach(
            2, 4, [](int64_t) { WorkerPool::Shared().ForEach(2, 4, [](int64_t) {}); });
      },
      "internal check failed at src/cipher/worker_pool.cpp:[0-9]+: !in_run");
  // From the caller's report, too. Each of the two items waits for the other to begin, so the
  // caller takes one and reports after it, however the threads are scheduled.
  EXPECT_DEATH(
      {
        std::atomic<int> begun{0};
        std::atomic<bool> nested{false};
        WorkerPool::Shared().ForEach(
            2, 2,
            [&](int64_t) {
              ++begun;
              const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (begun.load() < 2 && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::yield();
              }
            },
            [&] {
              if (!nested.exchange(true)) WorkerPool::Shared().ForEach(1, 1, [](int64_t) {});
            });
      },
      "internal check failed at src/cipher/worker_pool.cpp:[0-9]+: !in_run");
}

TEST(InvariantsDeathTest, VectorDecryptionTakesOnlyTheKeysItIsSizedFor) {
  if (!CanDecryptInVectors(2)) GTEST_SKIP() << "this processor has no AVX-512 VBMI";
  std::vector<uint8_t> data(128, 1);
  const std::vector<uint8_t> inverse(256 * 16, 0);
  for (const uint32_t count : {1u, kMaxVectorTables + 1}) {
    EXPECT_DEATH(DecryptInVectors(data.data(), 128, Walk::kUpward, inverse.data(), count, 0),
                 "internal check failed at src/cipher/vector_decrypt.cpp:[0-9]+: "
                 "CanDecryptInVectors\\(count\\)");
  }
  EXPECT_DEATH(DecryptInVectors(data.data(), 128, Walk::kUpward, inverse.data(), 4, 4),
               "table < count");
}

TEST(InvariantsDeathTest, LanesAndProgressNeedSomethingToShare) {
  // No lane at all would leave the walk nothing to do and report it as done; a size of 0 would
  // make every share of the work a division by zero.
  uint8_t byte = 0;
  EXPECT_DEATH(CutIntoLanes(&byte, 1, 0),
               "internal check failed at src/cipher/pass_engine.cpp:[0-9]+: count >= 1");
  EXPECT_DEATH(CutIntoLanes(&byte, -1, 2), "size >= 0");
  const ProgressHook hook = [](int32_t) {};
  EXPECT_DEATH(Reporter(hook, 0, 0),
               "internal check failed at src/cipher/pass_engine.cpp:[0-9]+: size > 0");
  // At the edges it still works: one lane over everything, one byte reported as all.
  const std::vector<Lane> one = CutIntoLanes(&byte, 1, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].begin, 0);
  EXPECT_EQ(one[0].end, 1);
  std::vector<int32_t> seen;
  const ProgressHook record = [&](int32_t percent) { seen.push_back(percent); };
  Reporter reporter(record, 1, 50);
  reporter.Upto(1);
  EXPECT_EQ(seen, std::vector<int32_t>{100});
}

// The tables are the engine's own copy: the key they came from may go at once.
TEST(Invariants, PassTablesOutliveTheirKey) {
  const ByteBuffer source = fixtures::RandomBytes(3 << 20, 5);
  for (const int tables : {1, 12, 200, 1100}) {
    std::vector<uint8_t> expected(source.Data(), source.Data() + source.Size());
    std::vector<uint8_t> actual = expected;
    for (const CipherDirection direction : {CipherDirection::kEncrypt, CipherDirection::kDecrypt}) {
      const ByteBuffer kept = fixtures::PermutationKey(tables, 9);
      const PassTables from_kept(kept, direction);
      std::optional<PassTables> from_gone;
      {
        ByteBuffer gone = fixtures::PermutationKey(tables, 9);
        from_gone.emplace(gone, direction);
        std::fill(gone.Data(), gone.Data() + gone.Size(), 0);  // and then freed
      }
      EngineOptions options;
      options.parallel_min_bytes = 0;
      TransformInPlace(expected.data(), static_cast<int64_t>(expected.size()), from_kept, 3,
                       Walk::kUpward, PassNumber::kFirst, nullptr, options);
      TransformInPlace(actual.data(), static_cast<int64_t>(actual.size()), *from_gone, 3,
                       Walk::kUpward, PassNumber::kFirst, nullptr, options);
      ASSERT_EQ(actual, expected) << tables << " tables";
    }
  }
}

}  // namespace
}  // namespace torvek
