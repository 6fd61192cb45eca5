// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line on standard error: percent, speed and time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace torvek::cli {

class ProgressLine {
 public:
  // Shown only when enabled (standard error is a terminal and -q was not given).
  explicit ProgressLine(bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What the line is about, shown before the figures (the file and its place among several); the
  // figures start afresh with it.
  void SetLabel(std::string label);
  void Update(int64_t done, int64_t total);
  // Clears the line so that what follows starts on a clean one.
  void Finish();

 private:
  bool enabled_;
  bool shown_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace torvek::cli
