// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: start-up settings, creation of the main window, the event loop, and the
// error dialog for every error that leaves a handler.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "widgets/form.h"

namespace torvek::widgets {

// Takes GTK's own options (such as --display) out of the command line without opening a display,
// so that the program can answer the rest (--help, say) where there is no screen.
void TakeToolkitOptions(int& argc, char**& argv);

// Starts GTK; it reads only its own options (such as --display) from the command line.
void StartToolkit(int& argc, char**& argv);

class TApplication {
 public:
  // Building a form whose stored description is missing is an error, not an empty window.
  bool RequireDerivedFormResource() const { return require_derived_form_resource_; }
  void SetRequireDerivedFormResource(bool value) { require_derived_form_resource_ = value; }
  // Forms are scaled from 96 pixels per inch to the screen's resolution when they are created.
  bool Scaled() const { return scaled_; }
  void SetScaled(bool value) { scaled_ = value; }
  // The main form stands for the program in the task bar: every dialog is attached to it.
  bool MainFormOnTaskBar() const { return main_form_on_task_bar_; }
  void SetMainFormOnTaskBar(bool value) { main_form_on_task_bar_ = value; }

  // Takes the title, and makes sure that closing the main window is never lost: its close
  // requests reach Terminate also while a modal dialog holds the grab (GTK drops them then), and
  // SIGINT, SIGTERM and SIGHUP close it as its close button does. Once only; later calls do
  // nothing.
  void Initialize();

  // Creates a form from its description and runs its creation handler; the first form created is
  // the main form. The application owns the form until Run ends.
  template <typename Form, typename... Args>
  Form& CreateForm(Args&&... args) {
    auto form = widgets::CreateForm<Form>(std::forward<Args>(args)...);
    Form& result = *form;
    if (main_form_ == nullptr) {
      main_form_ = form.get();
    }
    forms_.push_back(std::move(form));
    return result;
  }

  // Shows the main form and handles events until it is closed; then frees the forms.
  void Run();
  // Ends the event loop once control returns to it. Dialogs that are open are cancelled, and none
  // opens any more: the file dialogs answer as cancelled, messages are not shown.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // The signal that closed the window, 0 when none did; the program ends by it once it is done.
  int TerminatingSignal() const { return terminating_signal_; }
  void TerminateBySignal(int signal_number);
  // Forgets an earlier Terminate, for a process that runs several main forms in turn (tests).
  void ClearTerminated() {
    terminated_ = false;
    terminating_signal_ = 0;
  }

  TForm* MainForm() const { return main_form_; }
  void SetMainForm(TForm* form) { main_form_ = form; }

  // The executable's file name without directory and extension.
  const std::string& Title();

  // Handles every pending window event, then returns.
  void ProcessMessages();

  // Runs a handler; an error that leaves it is shown by the error dialog, after which the program
  // goes on, unless the user chose Abort.
  template <typename Handler>
  void HandleEvent(Handler&& handler) {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowException(MessageFor(error));
    }
  }

  // The error dialog. Abort ends the program at once with status 0.
  void ShowException(const std::string& message);

 private:
  bool require_derived_form_resource_ = false;
  bool scaled_ = false;
  bool main_form_on_task_bar_ = false;
  bool terminated_ = false;
  int terminating_signal_ = 0;
  bool running_ = false;
  bool initialized_ = false;
  std::string title_;
  TForm* main_form_ = nullptr;
  std::vector<std::unique_ptr<TForm>> forms_;
};

TApplication& Application();

// The title for an executable path: its file name without directory and extension.
std::string TitleFromExecutablePath(const std::string& path);

// The running executable's path, absolute, with symbolic links resolved (see ProgramPath). Empty
// when the system tells none.
std::string ExecutablePath();

}  // namespace torvek::widgets
