// SPDX-License-Identifier: GPL-3.0-or-later
// Answers and records of the scripted dialog host.
#include "scripted_dialogs.h"

namespace torvek::testing {

void ScriptedDialogs::Record(Call call) {
  // The observer runs before the call is stored, so Calls() does not yet contain it then; the move
  // below would leave it an emptied call.
  if (observer_) {
    observer_(call);
  }
  calls_.push_back(std::move(call));
}

std::optional<std::string> ScriptedDialogs::RunFileDialog(
    const widgets::FileDialogRequest& request) {
  Record({Kind::kFileDialog, "", "", request, {}});
  if (file_answers_.empty()) {
    return std::nullopt;
  }
  // A queued entry may itself be nullopt, which cancels and still uses its turn: after nullopt and
  // "a", the second dialog gets "a".
  std::optional<std::string> answer = std::move(file_answers_.front());
  file_answers_.pop_front();
  return answer;
}

void ScriptedDialogs::ShowMessage(const std::string& caption, const std::string& text) {
  Record({Kind::kMessage, caption, text, {}, {}});
}

widgets::ErrorChoice ScriptedDialogs::ShowError(const std::string& caption,
                                                const std::string& text) {
  // Recording comes before the queue is read, so an answer the observer queues here can already
  // serve this call.
  Record({Kind::kError, caption, text, {}, {}});
  if (error_answers_.empty()) {
    return widgets::ErrorChoice::kOk;
  }
  const widgets::ErrorChoice answer = error_answers_.front();
  error_answers_.pop_front();
  return answer;
}

widgets::Answer ScriptedDialogs::Ask(const std::string& caption,
                                     const widgets::Question& question) {
  // The text is also kept outside the question, so Call::text reads alike for messages, errors and
  // questions.
  Record({Kind::kQuestion, caption, question.text, {}, question});
  if (question_answers_.empty()) {
    return widgets::Answer::kDecline;
  }
  const widgets::Answer answer = question_answers_.front();
  question_answers_.pop_front();
  return answer;
}

}  // namespace torvek::testing
