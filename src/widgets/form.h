// SPDX-License-Identifier: GPL-3.0-or-later
// A window built from its stored description: a GtkBuilder file compiled in as a resource, with
// the window, a GtkFixed client area holding the controls at their pixels, and two tables that
// say what GTK cannot: the components in creation order with their kinds, and their settings.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "widgets/control.h"

namespace torvek::widgets {

class TForm : public TComponent {
 public:
  // Handlers by the names under which the description refers to them.
  using HandlerTable = std::vector<std::pair<std::string, TNotifyEvent>>;

  // Builds the window from the description at resource path `description`, whose window object
  // bears the form's name. Throws Exception when the description is missing (and the application
  // requires one), malformed, or names a kind, setting or handler that does not exist.
  TForm(std::string name, const std::string& description, const HandlerTable& handlers);
  ~TForm() override;

  GtkWindow* Window() const { return window_.get(); }

  std::string Caption() const;
  // Position on the screen as stored.
  int Left() const { return left_; }
  int Top() const { return top_; }
  std::optional<TColor> Color() const { return color_; }
  void SetColor(TColor color);
  // The resolution that the form was laid out for after scaling.
  int PixelsPerInch() const { return pixels_per_inch_; }

  void Show();
  void Hide();
  bool Visible() const;

  // In creation order.
  const std::vector<std::unique_ptr<TComponent>>& Components() const { return components_; }
  TComponent* FindComponent(const std::string& name) const;
  // Throws Exception when there is no such component or it is of another kind.
  template <typename T>
  T& Component(const std::string& name) const {
    auto* component = dynamic_cast<T*>(FindComponent(name));
    if (component == nullptr) {
      throw Exception(
          Format("Form %s has no component %s of the expected kind", Name().c_str(), name.c_str()));
    }
    return *component;
  }

  // Runs the creation handler named by the description, if any.
  void DoCreate();

  // Scales the client size and every control's position and size by multiplier / divider.
  void ScaleBy(int multiplier, int divider);

 private:
  void BuildEmpty();
  void Build(const std::string& text, const HandlerTable& handlers);
  void CreateComponents(GtkBuilder* builder);
  void ApplySettings(GtkBuilder* builder, const HandlerTable& handlers);
  void ApplyFormSetting(const std::string& property, const std::string& value,
                        const HandlerTable& handlers);
  void ApplyComponentSetting(TComponent& component, const std::string& property,
                             const std::string& value, const HandlerTable& handlers);
  void SetFocusChain();
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);

  GtkFixed* client_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
  TNotifyEvent on_create_;
  std::optional<TColor> color_;
  int left_ = 0;
  int top_ = 0;
  int client_width_ = 0;
  int client_height_ = 0;
  int pixels_per_inch_ = 96;

  // One reference of ours on the window, which destroys it. Declared last, so that the window goes
  // before the components whose handlers it calls, and so that a description that fails half-way
  // through the constructor frees it too.
  struct WindowDestroyer {
    void operator()(GtkWindow* window) const;
  };
  std::unique_ptr<GtkWindow, WindowDestroyer> window_;
};

// Creates a form and then runs its creation handler, once the whole form object exists.
template <typename Form, typename... Args>
std::unique_ptr<Form> CreateForm(Args&&... args) {
  auto form = std::make_unique<Form>(std::forward<Args>(args)...);
  form->DoCreate();
  return form;
}

}  // namespace torvek::widgets
