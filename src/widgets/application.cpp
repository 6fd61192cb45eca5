// SPDX-License-Identifier: GPL-3.0-or-later
// The event loop, the program's title and the error dialog's consequences.
#include "widgets/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/program_path.h"
#include "widgets/dialog_host.h"
#include "widgets/file_dialogs.h"

namespace torvek::widgets {

void TakeToolkitOptions(int& argc, char**& argv) { gtk_parse_args(&argc, &argv); }

void StartToolkit(int& argc, char**& argv) {
  gtk_init(&argc, &argv);
  KeepRecentlyUsedListAsItIs();
}

namespace {

// GTK delivers a close request (GDK_DELETE) only to the window that holds the grab while a modal
// dialog is open, and drops every other: closing the main window during a run's save dialog or
// message went unnoticed, and the run saved. The main window's requests are taken here first.
void DispatchEvent(GdkEvent* event, gpointer /*data*/) {
  if (event->type == GDK_DELETE && gtk_grab_get_current() != nullptr) {
    const TForm* main_form = Application().MainForm();
    if (main_form != nullptr &&
        event->any.window == gtk_widget_get_window(GTK_WIDGET(main_form->Window()))) {
      Application().Terminate();
      return;
    }
  }
  gtk_main_do_event(event);
}

template <int kSignal>
gboolean OnSignal(gpointer /*data*/) {
  Application().TerminateBySignal(kSignal);
  return G_SOURCE_CONTINUE;
}

}  // namespace

TApplication& Application() {
  static TApplication application;
  return application;
}

std::string TitleFromExecutablePath(const std::string& path) {
  std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    name.erase(dot);
  }
  return name;
}

std::string ExecutablePath() { return ProgramPath(); }

void TApplication::Initialize() {
  Title();
  if (initialized_) {
    return;
  }
  initialized_ = true;
  gdk_event_handler_set(DispatchEvent, nullptr, nullptr);
  // Handled in the event loop, so that a run stops at its next report and unwinds, freeing and
  // wiping what it holds and leaving no file behind.
  g_unix_signal_add(SIGINT, OnSignal<SIGINT>, nullptr);
  g_unix_signal_add(SIGTERM, OnSignal<SIGTERM>, nullptr);
  g_unix_signal_add(SIGHUP, OnSignal<SIGHUP>, nullptr);
}

const std::string& TApplication::Title() {
  if (title_.empty()) {
    std::string path = ExecutablePath();
    if (path.empty() && g_get_prgname() != nullptr) {
      path = g_get_prgname();
    }
    title_ = TitleFromExecutablePath(path);
  }
  return title_;
}

void TApplication::Run() {
  if (main_form_ != nullptr && !terminated_) {
    main_form_->Show();
    running_ = true;
    // Not gtk_main: when it returns, GTK writes the recently-used list out directly, past the
    // handler that keeps the list as it is (file_dialogs.h), and hands what this program put on
    // the clipboard to a clipboard manager, which keeps it after the program has ended.
    while (!terminated_) {
      gtk_main_iteration_do(TRUE);
    }
    running_ = false;
  }
  main_form_ = nullptr;
  forms_.clear();
}

void TApplication::Terminate() {
  terminated_ = true;
  CurrentDialogHost().CancelDialogs();
  if (running_) {
    // The loop looks at the flag once the event being handled returns; an idle loop wakes.
    g_main_context_wakeup(nullptr);
  }
}

void TApplication::TerminateBySignal(int signal_number) {
  if (terminating_signal_ == 0) {
    terminating_signal_ = signal_number;
  }
  Terminate();
}

void TApplication::ProcessMessages() {
  while (gtk_events_pending()) {
    gtk_main_iteration_do(FALSE);
  }
}

void TApplication::ShowException(const std::string& message) {
  if (terminated_) {
    return;
  }
  if (CurrentDialogHost().ShowError(Title(), ErrorDialogText(message)) == ErrorChoice::kAbort) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

}  // namespace torvek::widgets
