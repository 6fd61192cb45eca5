// The event loop, the program's title and the error dialog's consequences.
#include "widgets/application.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "widgets/dialog_host.h"
#include "widgets/file_dialogs.h"

namespace torvek::widgets {

void StartToolkit(int& argc, char**& argv) { gtk_init(&argc, &argv); }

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

std::string ExecutablePath() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

void TApplication::Initialize() { Title(); }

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
    gtk_main();
    running_ = false;
  }
  main_form_ = nullptr;
  forms_.clear();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (running_) {
    gtk_main_quit();
  }
}

void TApplication::ProcessMessages() {
  while (gtk_events_pending()) {
    gtk_main_iteration_do(FALSE);
  }
}

void TApplication::ShowException(const std::string& message) {
  if (CurrentDialogHost().ShowError(Title(), ErrorDialogText(message)) == ErrorChoice::kAbort) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

}  // namespace torvek::widgets
