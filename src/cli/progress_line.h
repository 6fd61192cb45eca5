// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line on standard error: percent, speed and time left.
#pragma once

#include <chrono>
#include <cstdint>

namespace torvek::cli {

class ProgressLine {
 public:
  // Shown only when enabled (standard error is a terminal and -q was not given).
  explicit ProgressLine(bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(int64_t done, int64_t total);
  // Clears the line so that what follows starts on a clean one.
  void Finish();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace torvek::cli
