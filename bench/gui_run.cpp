// SPDX-License-Identifier: GPL-3.0-or-later
// Times one run of the real window: the program's start-up, TForm1 from its stored description on
// the screen, the two choices and the fields set, then a click on Run timed until the save dialog
// is asked for and until "Operation Complete." is shown (two numbers, in seconds, on one line).
// Only the person is replaced: the dialogs are answered at once with the paths given here, so the
// time is the run's own, without anyone's reading or typing. Usage: gui_run encrypt|decrypt LEXICON
// SOURCE OUTPUT PASS1 PASS2   (phrase from TORVEK_PHRASE)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "EngineCode/EngineCode.h"
#include "EngineCode/start_up.h"
#include "judge/client/judge_process.h"
#include "widgets/application.h"
#include "widgets/dialog_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers the file dialogs in order and notes when the closing message comes.
class AnsweringDialogs : public torvek::widgets::DialogHost {
 public:
  std::deque<std::string> paths;
  std::string last_message;
  Clock::time_point save_time;
  Clock::time_point message_time;
  bool failed = false;

  std::optional<std::string> RunFileDialog(
      const torvek::widgets::FileDialogRequest& request) override {
    if (request.kind == torvek::widgets::FileDialogRequest::Kind::kSave) save_time = Clock::now();
    if (paths.empty()) return std::nullopt;
    std::string path = paths.front();
    paths.pop_front();
    return path;
  }
  void ShowMessage(const std::string&, const std::string& text) override {
    message_time = Clock::now();
    last_message = text;
  }
  torvek::widgets::ErrorChoice ShowError(const std::string&, const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
    return torvek::widgets::ErrorChoice::kOk;
  }
  // A question means the run met a mistake it was not meant to: the time would not be the run's.
  torvek::widgets::Answer Ask(const std::string&,
                              const torvek::widgets::Question& question) override {
    std::fprintf(stderr, "%s\n", question.text.c_str());
    failed = true;
    return torvek::widgets::Answer::kDecline;
  }
  void CancelDialogs() override {}
};

struct Job {
  char** argv;
  AnsweringDialogs* dialogs;
  int status = 1;
};

gboolean RunOnce(gpointer data) {
  auto& job = *static_cast<Job*>(data);
  auto& form = dynamic_cast<torvek::TForm1&>(*torvek::widgets::Application().MainForm());
  if (!gtk_widget_get_mapped(GTK_WIDGET(form.Window()))) {
    return TRUE;  // asked again once the window is on the screen
  }
  job.dialogs->paths = {job.argv[2], job.argv[3], job.argv[4]};
  form.Image2->Click();
  form.Image3->Click();
  const char* phrase = std::getenv("TORVEK_PHRASE");
  form.Edit1->SetText(phrase != nullptr ? phrase : "");
  form.Edit2->SetText(job.argv[5]);
  form.Edit3->SetText(job.argv[6]);
  form.RadioGroup1->SetItemIndex(std::string(job.argv[1]) == "encrypt" ? 0 : 1);
  const Clock::time_point start = Clock::now();
  form.Image4->Click();
  if (!job.dialogs->failed && job.dialogs->last_message == "Operation Complete.") {
    const std::chrono::duration<double> to_save = job.dialogs->save_time - start;
    const std::chrono::duration<double> to_end = job.dialogs->message_time - start;
    std::printf("%.3f %.3f\n", to_save.count(), to_end.count());
    job.status = 0;
  }
  torvek::widgets::Application().Terminate();
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: gui_run encrypt|decrypt LEXICON SOURCE OUTPUT PASS1 PASS2\n");
    return 2;
  }
  using torvek::widgets::Application;
  AnsweringDialogs dialogs;
  const torvek::widgets::ScopedDialogHost host(dialogs);
  // This program does not stand beside the judge that the build made, as the window does.
  torvek::JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
  torvek::StartUp(argc, argv);
  Job job{argv, &dialogs};
  // Clicked from inside the event loop, with the window on the screen, as a user clicks.
  g_timeout_add(50, RunOnce, &job);
  Application().Run();
  return job.status;
}
