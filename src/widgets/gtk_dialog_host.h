// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs as the user sees them: GtkFileChooserDialog and GtkMessageDialog.
#pragma once

#include "widgets/dialog_host.h"

namespace torvek::widgets {

// Response id of the error dialog's Abort button.
inline constexpr int kAbortResponse = 1;
// The third answer of a question, where it has one.
inline constexpr int kAlternativeResponse = 2;

class GtkDialogHost : public DialogHost {
 public:
  std::optional<std::string> RunFileDialog(const FileDialogRequest& request) override;
  void ShowMessage(const std::string& caption, const std::string& text) override;
  Answer Ask(const std::string& caption, const Question& question) override;
  ErrorChoice ShowError(const std::string& caption, const std::string& text) override;
  void CancelDialogs() override;
};

}  // namespace torvek::widgets
