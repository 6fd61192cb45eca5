// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the GUI test programs: GTK starts only when tests run, so that listing them needs no
// display.
#include <gtest/gtest.h>

#include "widgets/application.h"

namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  GtkEnvironment(int* argc, char*** argv) : argc_(argc), argv_(argv) {}
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(argc_, argv_)) << "no X display; run under run_in_xvfb.sh";
  }

 private:
  int* argc_;
  char*** argv_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GtkEnvironment(&argc, &argv));
  return RUN_ALL_TESTS();
}
