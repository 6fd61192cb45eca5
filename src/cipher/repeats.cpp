// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and making repeats.
#include "cipher/repeats.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/check.h"

namespace torvek {
namespace {

// Bytes that must recur for a period to be taken: a chance match of random bytes is out of the
// question, and a repeat that passes is checked in full anyway.
constexpr int64_t kProbe = 64;
// Compared at a time while a repeat is measured.
constexpr int64_t kBlock = 4096;

// How many of the n bytes at a and b agree before the first that differs, a and b going up.
int64_t AgreeingUp(const uint8_t* a, const uint8_t* b, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    const int64_t k = std::min(kBlock, n - done);
    if (std::memcmp(a + done, b + done, static_cast<size_t>(k)) != 0) {
      while (a[done] == b[done]) ++done;
      return done;
    }
    done += k;
  }
  return n;
}

// The same going down from a and b: a[0] and b[0] first, then a[-1] and b[-1].
int64_t AgreeingDown(const uint8_t* a, const uint8_t* b, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    const int64_t k = std::min(kBlock, n - done);
    if (std::memcmp(a - done - k + 1, b - done - k + 1, static_cast<size_t>(k)) != 0) {
      while (a[-done] == b[-done]) ++done;
      return done;
    }
    done += k;
  }
  return n;
}

}  // namespace

Repeat FindRepeat(const uint8_t* data, int64_t size, Walk walk, int64_t offset, int64_t available) {
  if (available < kMinRepeatLength) return {};
  const auto look = static_cast<size_t>(std::min(available, kMaxRepeatPeriod + kProbe));
  // The first bytes of the repeat in walk order.
  std::array<uint8_t, kMaxRepeatPeriod + kProbe> reversed;
  const uint8_t* first = data + offset;
  const uint8_t* top = data + (size - 1 - offset);
  if (walk == Walk::kDownward) {
    for (size_t i = 0; i < look; ++i) reversed[i] = top[-static_cast<int64_t>(i)];
    first = reversed.data();
  }
  const void* hit = ::memmem(first + 1, look - 1, first, kProbe);
  if (hit == nullptr) return {};
  const int64_t period = static_cast<const uint8_t*>(hit) - first;
  const int64_t agreeing =
      walk == Walk::kUpward ? AgreeingUp(data + offset, data + offset + period, available - period)
                            : AgreeingDown(top, top - period, available - period);
  const int64_t length = agreeing + period;
  if (length < kMinRepeatLength) return {};
  return {period, length};
}

void RepeatBytes(uint8_t* data, int64_t size, Walk walk, const RepeatCopy& copy) {
  const int64_t offset = copy.offset;
  const int64_t count = copy.count;
  const int64_t span = copy.span;
  // The models lie before the bytes made, and both within the data: the copies below read and
  // write without a check of their own.
  TORVEK_CHECK(span > 0 && offset >= span && count >= 0 && offset + count <= size);
  // Doubling copies: each takes whole spans from the bytes already made, which never overlap the
  // bytes it makes.
  if (walk == Walk::kUpward) {
    uint8_t* first = data + offset;
    for (int64_t done = 0; done < count;) {
      const int64_t n = std::min(count - done, span + done);
      std::memcpy(first + done, first - span, static_cast<size_t>(n));
      done += n;
    }
    return;
  }
  uint8_t* top = data + (size - 1 - offset);
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min(count - done, span + done);
    std::memcpy(top - done - n + 1, top + span - n + 1, static_cast<size_t>(n));
    done += n;
  }
}

}  // namespace torvek
