// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line on standard error: percent, speed and time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace torvek::cli {

// What the line is about when a command has several inputs: "[2/5] NAME", the name escaped as
// every name on the terminal is; nothing for a single input.
std::string ProgressLabel(const std::string& input, size_t index, size_t count);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Shown only when enabled (standard error is a terminal and -q was not given), and only once a
  // file has taken a second; written to `out`, timed by `now` (tests give their own).
  explicit ProgressLine(bool enabled, std::FILE* out = stderr,
                        std::function<Clock::time_point()> now = Clock::now);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What the line is about, shown before the figures (the file and its place among several); the
  // figures start afresh with it.
  void SetLabel(std::string label);
  void Update(int64_t done, int64_t total);
  // Clears the line so that what follows starts on a clean one: called before anything else is
  // written to standard error.
  void Finish();

 private:
  bool enabled_;
  std::FILE* out_;
  std::function<Clock::time_point()> now_;
  bool shown_ = false;
  std::string label_;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace torvek::cli
