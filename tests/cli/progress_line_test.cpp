// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line: drawn only once a file has taken a second, redrawn at most ten times a
// second, and cleared before anything else is written, so that nothing runs into it.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace torvek::cli {
namespace {

using Clock = ProgressLine::Clock;
using std::chrono::milliseconds;

// What the line wrote, as a terminal would have it before the next write.
class Recorded {
 public:
  Recorded() : out_(open_memstream(&buffer_, &size_)) {}
  ~Recorded() {
    std::fclose(out_);
    std::free(buffer_);
  }
  Recorded(const Recorded&) = delete;
  Recorded& operator=(const Recorded&) = delete;
  std::FILE* File() { return out_; }
  std::string Text() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_;
};

TEST(ProgressLine, AQuickFileLeavesNoTrace) {
  Recorded out;
  Clock::time_point now{};
  ProgressLine line(true, out.File(), [&] { return now; });
  line.SetLabel("");
  for (int k = 0; k <= 10; ++k) {
    now += milliseconds(90);  // done in 0.9 s
    line.Update(k * 10, 100);
  }
  line.Finish();
  EXPECT_EQ(out.Text(), "");
}

TEST(ProgressLine, ASlowFileIsShownAfterASecondAndClearedBeforeWhatFollows) {
  Recorded out;
  Clock::time_point now{};
  ProgressLine line(true, out.File(), [&] { return now; });
  line.SetLabel("");
  now += milliseconds(999);
  line.Update(10, 100);
  EXPECT_EQ(out.Text(), "");
  now += milliseconds(1);
  line.Update(20, 100);  // 10 file bytes in a second
  const std::string drawn = " 20%       0.0 MB/s  0:04 left ";
  EXPECT_EQ(out.Text(), "\r" + drawn);
  now += milliseconds(50);
  line.Update(30, 100);  // too soon to be drawn again
  EXPECT_EQ(out.Text(), "\r" + drawn);
  line.Finish();  // before a warning, say
  EXPECT_EQ(out.Text(), "\r" + drawn + "\r" + std::string(42, ' ') + "\r");
  line.Finish();
  EXPECT_EQ(out.Text().size(), drawn.size() + 45) << "cleared once";
}

// With several inputs the line names the one it is about, escaped as every name on the terminal
// is: a right-to-left override would show the name reversed ("report<RLO>fdp.exe" as
// "reportexe.pdf").
TEST(ProgressLine, TheLabelNamesTheInputEscaped) {
  EXPECT_EQ(ProgressLabel("report.pdf", 0, 1), "");
  EXPECT_EQ(ProgressLabel("report.pdf", 1, 2), "[2/2] report.pdf");
  EXPECT_EQ(ProgressLabel("report\u202Efdp.exe", 0, 2), "[1/2] report\\xe2\\x80\\xaefdp.exe");
  EXPECT_EQ(ProgressLabel("a\nb", 0, 3), "[1/3] a\\x0ab");
}

TEST(ProgressLine, DisabledItWritesNothing) {
  Recorded out;
  Clock::time_point now{};
  ProgressLine line(false, out.File(), [&] { return now; });
  now += std::chrono::seconds(5);
  line.Update(50, 100);
  line.Finish();
  EXPECT_EQ(out.Text(), "");
}

}  // namespace
}  // namespace torvek::cli
