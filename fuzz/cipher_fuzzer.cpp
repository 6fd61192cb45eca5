// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the two-pass cipher on arbitrary data and keys.
//
// Every input must give the same bytes on the serial walk and on the parallel lanes (with the
// convergence budget squeezed at times, so that the fallback for lanes that never merge runs too)
// and from the streaming file cipher in small portions. With permutation keys, decrypting the
// result must give the data back.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "base/byte_buffer.h"
#include "cipher/file_cipher.h"
#include "cipher/pass_engine.h"
#include "cipher/two_pass_cipher.h"
#include "fuzz_input.h"

namespace torvek::fuzz {
namespace {

// Above this many tables the encrypting walk takes its other step; a key this long is made only
// now and then, as it costs a quarter megabyte.
constexpr uint32_t kManyTables = 1025;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Header {
  uint32_t tables;
  bool permutations;
  int threads;
  int64_t convergence_limit;
  int64_t portion;
  int32_t pass1_start;
  int32_t pass2_start;
  uint32_t key_seed;
};

Header ReadHeader(FuzzInput& in) {
  Header h{};
  const uint8_t shape = in.Byte();
  h.tables = (shape & 0x80) != 0 ? kManyTables + (shape & 0x07) : 1 + (shape & 0x1F);
  h.permutations = (shape & 0x40) == 0;
  const uint8_t lanes = in.Byte();
  h.threads = 2 + (lanes & 0x03);
  // 0 walks every lane after its predecessor; small limits stop some lanes before they merge.
  const uint8_t limit = in.Byte();
  h.convergence_limit = limit == 0xFF ? int64_t{1} << 20 : limit;
  h.portion = 1 + in.Byte();
  h.pass1_start = static_cast<int32_t>(in.Word());
  h.pass2_start = static_cast<int32_t>(in.Word());
  h.key_seed = in.Word();
  return h;
}

// Permutations shuffled by a generator seeded from the input, or raw bytes from it, which need
// not be permutations (serial and parallel must still agree on them).
ByteBuffer MakeKey(const Header& h) {
  ByteBuffer key(true);
  key.SetSize(int64_t{h.tables} * 256);
  std::minstd_rand random(h.key_seed);
  for (uint32_t t = 0; t < h.tables; ++t) {
    uint8_t* table = key.Data() + int64_t{t} * 256;
    if (h.permutations) {
      std::iota(table, table + 256, 0);
      std::shuffle(table, table + 256, random);
    } else {
      const auto low = static_cast<uint8_t>(random() % 4);
      for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(random() % (low + 1) * 64 + t);
    }
  }
  return key;
}

std::vector<uint8_t> Transform(std::vector<uint8_t> data, const ByteBuffer& key, const Header& h,
                               bool encrypt, const EngineOptions& options) {
  const CipherDirection direction = encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt;
  const PassTables tables(key, direction);
  const int64_t size = static_cast<int64_t>(data.size());
  for (const PassPlan& pass : PlanPasses(direction, h.pass1_start, h.pass2_start)) {
    TransformInPlace(data.data(), size, tables, pass.start, pass.walk, pass.number, nullptr,
                     options);
  }
  return data;
}

std::vector<uint8_t> Streamed(const std::vector<uint8_t>& data, const ByteBuffer& key,
                              const Header& h, bool encrypt) {
  const int input = memfd_create("fuzz-input", 0);
  const int output = memfd_create("fuzz-output", 0);
  Check(input >= 0 && output >= 0);
  const auto size = static_cast<ssize_t>(data.size());
  Check(pwrite(input, data.data(), data.size(), 0) == size);
  CipherStream({input, "input", output, "output"}, size, key, h.pass1_start, h.pass2_start,
               encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt, nullptr,
               StreamOptions{.window = h.portion, .one_sweep = (h.portion & 1) == 0});
  std::vector<uint8_t> result(data.size());
  Check(pread(output, result.data(), result.size(), 0) == size);
  close(input);
  close(output);
  return result;
}

void CheckDirection(const std::vector<uint8_t>& data, const ByteBuffer& key, const Header& h,
                    bool encrypt) {
  EngineOptions serial;
  serial.threads = 1;
  EngineOptions parallel;
  parallel.threads = h.threads;
  parallel.parallel_min_bytes = 0;
  parallel.convergence_limit = h.convergence_limit;
  // Without the AVX-512 paths, so that the byte steps are checked on processors that have them.
  EngineOptions bytewise = parallel;
  bytewise.vectors = false;
  const std::vector<uint8_t> one = Transform(data, key, h, encrypt, serial);
  Check(Transform(data, key, h, encrypt, parallel) == one);
  Check(Transform(data, key, h, encrypt, bytewise) == one);
  Check(Streamed(data, key, h, encrypt) == one);

  ByteBuffer whole;
  whole.Write(data.data(), static_cast<int64_t>(data.size()));
  RunPasses(whole, key, h.pass1_start, h.pass2_start, encrypt, nullptr);
  Check(std::equal(one.begin(), one.end(), whole.Data(), whole.Data() + whole.Size()));

  if (encrypt && h.permutations) {
    Check(Transform(one, key, h, false, serial) == data);
    Check(Transform(one, key, h, false, parallel) == data);
  }
}

}  // namespace
}  // namespace torvek::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvek::fuzz;
  FuzzInput in(data, size);
  const Header h = ReadHeader(in);
  const std::vector<uint8_t> bytes(in.Rest(), in.Rest() + in.RestSize());
  const torvek::ByteBuffer key = MakeKey(h);
  CheckDirection(bytes, key, h, true);
  CheckDirection(bytes, key, h, false);
  return 0;
}
