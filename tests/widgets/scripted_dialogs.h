// SPDX-License-Identifier: GPL-3.0-or-later
// A dialog host for tests: answers file dialogs, message boxes and error dialogs from a script and
// records every call, so that handlers can be driven without a person at the screen.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widgets/dialog_host.h"

namespace torvek::testing {

class ScriptedDialogs : public widgets::DialogHost {
 public:
  enum class Kind { kFileDialog, kMessage, kError, kQuestion };
  struct Call {
    Kind kind;
    std::string caption;                 // message box, error dialog and question
    std::string text;                    // message box, error dialog and question
    widgets::FileDialogRequest request;  // file dialog
    widgets::Question question{};        // question
  };

  // Answers, consumed in order. A file dialog without an answer is cancelled; an error dialog
  // without one gets OK.
  void AnswerFileDialog(std::optional<std::string> path) {
    file_answers_.push_back(std::move(path));
  }
  void AnswerError(widgets::ErrorChoice choice) { error_answers_.push_back(choice); }
  // A question without an answer is declined, as Escape declines it.
  void AnswerQuestion(bool accept) {
    question_answers_.push_back(accept ? widgets::Answer::kAccept : widgets::Answer::kDecline);
  }
  void AnswerQuestion(widgets::Answer answer) { question_answers_.push_back(answer); }
  // Runs at every call, before it is answered, for tests that look at the window at that moment.
  void OnCall(std::function<void(const Call&)> observer) { observer_ = std::move(observer); }

  const std::vector<Call>& Calls() const { return calls_; }

  std::optional<std::string> RunFileDialog(const widgets::FileDialogRequest& request) override;
  void ShowMessage(const std::string& caption, const std::string& text) override;
  widgets::ErrorChoice ShowError(const std::string& caption, const std::string& text) override;
  widgets::Answer Ask(const std::string& caption, const widgets::Question& question) override;
  // Counted only: a scripted dialog is answered when it is called.
  void CancelDialogs() override { ++cancels_; }
  int Cancels() const { return cancels_; }

 private:
  void Record(Call call);

  std::deque<std::optional<std::string>> file_answers_;
  std::deque<widgets::ErrorChoice> error_answers_;
  std::deque<widgets::Answer> question_answers_;
  std::function<void(const Call&)> observer_;
  std::vector<Call> calls_;
  int cancels_ = 0;
};

}  // namespace torvek::testing
