// SPDX-License-Identifier: GPL-3.0-or-later
// Redrawn in place at most ten times a second, so that it costs nothing measurable; drawn at all
// only once the work has taken a second, so that a quick file leaves no trace.
#include "cli/progress_line.h"

#include <cstdio>
#include <utility>

#include "base/exception.h"
#include "cli/terminal_text.h"

namespace torvek::cli {

namespace {

constexpr std::chrono::seconds kFirstShown{1};

}  // namespace

std::string ProgressLabel(const std::string& input, size_t index, size_t count) {
  if (count == 1) return {};
  return Format("[%zu/%zu] %s", index + 1, count, TerminalText(input).c_str());
}

ProgressLine::ProgressLine(bool enabled, std::FILE* out, std::function<Clock::time_point()> now)
    : enabled_(enabled), out_(out), now_(std::move(now)), start_(now_()), last_(start_) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::SetLabel(std::string label) {
  Finish();
  label_ = std::move(label);
  start_ = last_ = now_();
}

void ProgressLine::Update(int64_t done, int64_t total) {
  if (!enabled_ || total <= 0) return;
  const auto now = now_();
  if (!shown_ && now - start_ < kFirstShown) return;
  if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total) return;
  last_ = now;
  shown_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Both passes touch every byte, so the speed is given per byte of the file: half the work.
  const double file_bytes = static_cast<double>(done) / 2.0;
  const double rate = seconds > 0 ? file_bytes / seconds : 0.0;
  const double left = rate > 0 ? (static_cast<double>(total - done) / 2.0) / rate : 0.0;
  const int percent = static_cast<int>(100 * done / total);
  std::fprintf(out_, "\r%s%s%3d%%  %8.1f MB/s  %d:%02d left ", label_.c_str(),
               label_.empty() ? "" : "  ", percent, rate / 1e6, static_cast<int>(left) / 60,
               static_cast<int>(left) % 60);
  std::fflush(out_);
}

void ProgressLine::Finish() {
  if (!shown_) return;
  std::fprintf(out_, "\r%*s\r", static_cast<int>(label_.size()) + 42, "");
  std::fflush(out_);
  shown_ = false;
}

}  // namespace torvek::cli
