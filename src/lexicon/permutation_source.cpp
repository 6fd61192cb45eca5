// SPDX-License-Identifier: GPL-3.0-or-later
// Shuffling the byte values with bytes from the system or from a seeded generator.
#include "lexicon/permutation_source.h"

#include <string.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <utility>

#include "base/exception.h"

namespace torvek {
namespace {

// SplitMix64: fully defined by its constants, so a seed gives the same tables on every machine and
// with every compiler, which no standard library distribution promises.
uint64_t NextSplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void FillFromSystem(std::span<uint8_t> out) {
  while (!out.empty()) {
    const ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw Exception(
          Format("Unable to read the system's random source: %s", std::strerror(errno)));
    }
    out = out.subspan(static_cast<size_t>(got));
  }
}

}  // namespace

PermutationSource::PermutationSource(std::optional<uint64_t> seed) : state_(seed) {}

PermutationSource::~PermutationSource() {
  explicit_bzero(pool_.data(), pool_.size());
  if (state_) explicit_bzero(&*state_, sizeof *state_);
}

void PermutationSource::Fill(std::span<uint8_t> tables) {
  for (size_t start = 0; start + 256 <= tables.size(); start += 256) {
    uint8_t* table = tables.data() + start;
    std::iota(table, table + 256, uint8_t{0});
    // Fisher-Yates; a draw at or above the largest multiple of the bound is thrown away, so every
    // position is equally likely and every permutation too.
    for (unsigned i = 255; i > 0; --i) {
      const unsigned bound = i + 1;
      const unsigned limit = 256 - 256 % bound;
      unsigned draw = NextByte();
      while (draw >= limit) draw = NextByte();
      std::swap(table[i], table[draw % bound]);
    }
  }
}

uint8_t PermutationSource::NextByte() {
  if (used_ == pool_.size()) Refill();
  return pool_[used_++];
}

void PermutationSource::Refill() {
  if (state_) {
    // Little-endian by arithmetic, not by memory order, for the same bytes on every machine.
    for (size_t i = 0; i < pool_.size(); i += 8) {
      const uint64_t value = NextSplitMix64(*state_);
      for (size_t b = 0; b < 8; ++b) pool_[i + b] = static_cast<uint8_t>(value >> (8 * b));
    }
  } else {
    FillFromSystem(pool_);
  }
  used_ = 0;
}

}  // namespace torvek
