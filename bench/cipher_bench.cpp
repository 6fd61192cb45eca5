// SPDX-License-Identifier: GPL-3.0-or-later
// Two-pass throughput on 64 MiB, side by side: byte-by-byte transcription, chain floor, memcpy,
// and RunPasses, each for keys of 1, 12 and 200 random permutation tables; and one decrypting
// pass with and without the vector path around the table count where it stops paying.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/pass_engine.h"
#include "cipher/two_pass_cipher.h"
#include "cipher_fixtures.h"
#include "plain_cipher.h"

namespace torvek {
namespace {

// 64 MiB: well past every cache, and long enough for the lanes' start to vanish. TORVEK_BENCH_MIB
// makes it smaller, for the quick run of every benchmark that the tests make.
const int64_t kSize = [] {
  const char* mib = std::getenv("TORVEK_BENCH_MIB");
  return (mib != nullptr && std::atoll(mib) > 0 ? std::atoll(mib) : 64) << 20;
}();

const ByteBuffer& Source() {
  static const ByteBuffer source = fixtures::RandomBytes(kSize, 1);
  return source;
}

void Copy(ByteBuffer& into) {
  into.SetSize(kSize);
  std::memcpy(into.Data(), Source().Data(), kSize);
}

void Finish(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kSize); }

void BM_Plain(benchmark::State& state, bool encrypt) {
  ByteBuffer key = fixtures::PermutationKey(static_cast<int>(state.range(0)), 2);
  ByteBuffer buffer;
  for (auto _ : state) {
    state.PauseTiming();
    Copy(buffer);
    state.ResumeTiming();
    plain::RunPasses(buffer, key, 3, 5, encrypt, [](int32_t) {});
    benchmark::DoNotOptimize(buffer.Data());
  }
  Finish(state);
}

void BM_RunPasses(benchmark::State& state, bool encrypt) {
  const ByteBuffer key = fixtures::PermutationKey(static_cast<int>(state.range(0)), 2);
  ByteBuffer buffer;
  int32_t last = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Copy(buffer);
    state.ResumeTiming();
    RunPasses(buffer, key, 3, 5, encrypt, [&](int32_t percent) { last = percent; });
    benchmark::DoNotOptimize(buffer.Data());
  }
  benchmark::DoNotOptimize(last);
  Finish(state);
}

// The least any serial walk can do: one table load per byte that waits on the load before it.
void BM_ChainFloor(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const ByteBuffer key = fixtures::PermutationKey(static_cast<int>(count), 2);
  // Entry (t << 8 | b) is (next t << 8 | out): a chain of one load per byte.
  std::vector<uint32_t> table(size_t{count} << 8);
  for (uint32_t t = 0; t < count; ++t) {
    for (uint32_t b = 0; b < 256; ++b) {
      const uint32_t out = key.Data()[(t << 8) | b];
      table[(t << 8) | b] = (((t + out) % count) << 8) | out;
    }
  }
  const uint32_t* next = table.data();
  const uint8_t* data = Source().Data();
  for (auto _ : state) {
    uint32_t s = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int64_t i = 0; i < kSize; ++i) s = next[s | data[i]] & ~0xFFu;
    }
    benchmark::DoNotOptimize(s);
  }
  Finish(state);
}

// One decrypting pass on every core with the vector path allowed or not: where the vector path
// stops paying is the bound on the tables it takes.
void BM_DecryptPass(benchmark::State& state) {
  const ByteBuffer key = fixtures::PermutationKey(static_cast<int>(state.range(0)), 2);
  const PassTables tables(key, CipherDirection::kDecrypt);
  const EngineOptions options{.vectors = state.range(1) != 0};
  ByteBuffer buffer;
  for (auto _ : state) {
    state.PauseTiming();
    Copy(buffer);
    state.ResumeTiming();
    TransformInPlace(
        buffer.Data(), kSize, tables, 3, Walk::kUpward, PassNumber::kFirst, [](int32_t) {},
        options);
    benchmark::DoNotOptimize(buffer.Data());
  }
  Finish(state);
}

void BM_Memcpy(benchmark::State& state) {
  ByteBuffer buffer;
  buffer.SetSize(kSize);
  for (auto _ : state) {
    std::memcpy(buffer.Data(), Source().Data(), kSize);
    benchmark::DoNotOptimize(buffer.Data());
  }
  Finish(state);
}

BENCHMARK_CAPTURE(BM_Plain, encrypt, true)->Arg(1)->Arg(12)->Arg(200)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Plain, decrypt, false)
    ->Arg(1)
    ->Arg(12)
    ->Arg(200)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ChainFloor)->Arg(1)->Arg(12)->Arg(200)->UseRealTime();
BENCHMARK(BM_DecryptPass)
    ->ArgsProduct({{2, 4, 8, 12, 16, 24, 32, 65, 200, 1000, 4000, 16000, 66000}, {0, 1}})
    ->ArgNames({"tables", "vectors"})
    ->UseRealTime();
BENCHMARK(BM_Memcpy)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunPasses, encrypt, true)->Arg(1)->Arg(12)->Arg(200)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunPasses, decrypt, false)->Arg(1)->Arg(12)->Arg(200)->UseRealTime();

}  // namespace
}  // namespace torvek

BENCHMARK_MAIN();
