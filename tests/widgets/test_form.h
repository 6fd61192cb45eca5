// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets tests' small form, built from forms/test_form.ui or one of its faulty variants.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "widgets/edit.h"
#include "widgets/form.h"
#include "widgets/image.h"

extern "C" void torvek_test_forms_register_resource();

namespace torvek::testing {

inline std::string TestFormPath(const std::string& file) {
  static const bool registered = [] {
    torvek_test_forms_register_resource();
    return true;
  }();
  (void)registered;
  return "/torvek/tests/widgets/" + file;
}

class TestForm : public widgets::TForm {
 public:
  explicit TestForm(const std::string& file = "test_form.ui")
      : TForm("TestForm", TestFormPath(file),
              {{"FormCreate", [this](widgets::TComponent*) { ++creations; }},
               {"ButtonClick", [this](widgets::TComponent* sender) {
                  clicks.push_back(sender);
                  if (!click_error.empty()) {
                    throw Exception(click_error);
                  }
                }}}) {}

  int creations = 0;
  std::vector<widgets::TComponent*> clicks;
  std::string click_error;  // thrown by the click handler when set
};

}  // namespace torvek::testing
