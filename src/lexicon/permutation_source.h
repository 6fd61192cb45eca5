// SPDX-License-Identifier: GPL-3.0-or-later
// Random 256-byte permutation tables, the key material of a new lexicon.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace torvek {

// Draws from the system's random source, or, given a seed, from a repeatable generator whose every
// output follows from the seed: a lexicon made that way is public, fit for samples and tests only.
class PermutationSource {
 public:
  explicit PermutationSource(std::optional<uint64_t> seed = std::nullopt);
  // Wipes what is left of the drawn bytes and the generator's state.
  ~PermutationSource();
  PermutationSource(const PermutationSource&) = delete;
  PermutationSource& operator=(const PermutationSource&) = delete;

  // Fills every whole 256 bytes with a uniformly random permutation of the byte values; the size
  // must be a multiple of 256.
  void Fill(std::span<uint8_t> tables);

 private:
  uint8_t NextByte();
  void Refill();

  std::optional<uint64_t> state_;
  // One system call yields many tables' worth of draws.
  std::array<uint8_t, 4096> pool_{};
  size_t used_ = pool_.size();
};

}  // namespace torvek
