// SPDX-License-Identifier: GPL-3.0-or-later
// Building a form from its stored description, scaling it and showing it.
#include "widgets/form.h"

#include <algorithm>
#include <functional>

#include "widgets/application.h"
#include "widgets/edit.h"
#include "widgets/file_dialogs.h"
#include "widgets/gobject_ptr.h"
#include "widgets/image.h"
#include "widgets/label.h"
#include "widgets/memo.h"
#include "widgets/progress_bar.h"
#include "widgets/radio_group.h"
#include "widgets/resources.h"
#include "widgets/screen.h"

namespace torvek::widgets {

namespace {

// The window's own size when a description gives none.
constexpr int kEmptyFormWidth = 320;
constexpr int kEmptyFormHeight = 240;

// One row of the kind table: the name used in the description, the GTK type its widget must have,
// and the factory for the wrapper. The type is held as a function because GTK types get their
// numbers only at run time.
struct ControlKind {
  const char* name;
  GType (*gtk_type)();
  std::function<std::unique_ptr<TControl>(const std::string&, GtkWidget*)> make;
};

// Gives the constructors of all control classes one signature, so that they fit in the table.
template <typename T>
std::unique_ptr<TControl> Make(const std::string& name, GtkWidget* widget) {
  return std::make_unique<T>(name, widget);
}

// Built on the first call and kept. TLabel and TStaticText share a GTK type, as do TImage and
// TRadioGroup, so the widget check in MakeComponent cannot tell them apart; only the kind name
// decides.
const std::vector<ControlKind>& ControlKinds() {
  static const std::vector<ControlKind> kinds = {
      {"TEdit", gtk_entry_get_type, Make<TEdit>},
      {"TLabel", gtk_label_get_type, Make<TLabel>},
      {"TStaticText", gtk_label_get_type, Make<TStaticText>},
      {"TImage", gtk_event_box_get_type, Make<TImage>},
      {"TMemo", gtk_scrolled_window_get_type, Make<TMemo>},
      {"TProgressBar", gtk_progress_bar_get_type, Make<TProgressBar>},
      {"TRadioGroup", gtk_event_box_get_type, Make<TRadioGroup>},
  };
  return kinds;
}

// The two dialogs are made first because they have no widget in the description. Every other kind
// must be in the table and have a builder object whose id equals the component's name.
std::unique_ptr<TComponent> MakeComponent(GtkBuilder* builder, const std::string& name,
                                          const std::string& kind) {
  if (kind == "TOpenDialog") {
    return std::make_unique<TOpenDialog>(name);
  }
  if (kind == "TSaveDialog") {
    return std::make_unique<TSaveDialog>(name);
  }
  const auto& kinds = ControlKinds();
  const auto found = std::find_if(kinds.begin(), kinds.end(),
                                  [&](const ControlKind& entry) { return kind == entry.name; });
  if (found == kinds.end()) {
    throw Exception(Format("Unknown component kind %s of %s", kind.c_str(), name.c_str()));
  }
  GObject* object = gtk_builder_get_object(builder, name.c_str());
  // The check also accepts types derived from the expected one. It must come before the factory,
  // which takes the widget as given.
  if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, found->gtk_type())) {
    throw Exception(Format("Component %s has no widget of the kind %s", name.c_str(),
                           g_type_name(found->gtk_type())));
  }
  return found->make(name, GTK_WIDGET(object));
}

// Each row of a two- or three-column string table.
void ForEachRow(GtkBuilder* builder, const char* id, int columns,
                const std::function<void(const std::vector<std::string>&)>& visit) {
  // A missing table counts as one without rows, so a description may leave out "components" or
  // "settings".
  GObject* object = gtk_builder_get_object(builder, id);
  if (object == nullptr) {
    return;
  }
  if (!GTK_IS_TREE_MODEL(object) ||
      gtk_tree_model_get_n_columns(GTK_TREE_MODEL(object)) != columns) {
    throw Exception(Format("The table %s must have %d columns", id, columns));
  }
  GtkTreeModel* model = GTK_TREE_MODEL(object);
  GtkTreeIter iter;
  for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    std::vector<std::string> row;
    for (int column = 0; column < columns; ++column) {
      gchar* value = nullptr;
      // The model hands out a copy of the string, which is ours to free. A cell without a value
      // gives null and is passed on as an empty string.
      gtk_tree_model_get(model, &iter, column, &value, -1);
      row.emplace_back(value != nullptr ? value : "");
      g_free(value);
    }
    // An exception from the visitor ends the walk, so the rows after a faulty one are not applied.
    visit(row);
  }
}

// The spelling must match exactly: "true" or "1" is an error, not a false value.
bool ParseBool(const std::string& value) {
  if (value == "True") {
    return true;
  }
  if (value == "False") {
    return false;
  }
  throw Exception(Format("Invalid truth value \"%s\"", value.c_str()));
}

int ParseInt(const std::string& value) {
  size_t used = 0;
  int result = 0;
  try {
    // stoi stops at the first character that does not fit and reports how many it used. An empty,
    // wordy or out-of-range value makes it throw.
    result = std::stoi(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole value must be used: "12px" uses 2 of 4 characters and is refused, while "-5" uses
  // both and passes.
  if (used == 0 || used != value.size()) {
    throw Exception(Format("Invalid number \"%s\"", value.c_str()));
  }
  return result;
}

// The first entry with the name wins. The result refers into the caller's table, so it has to be
// copied if it is to outlive that table; the setters here do so.
const TNotifyEvent& FindHandler(const TForm::HandlerTable& handlers, const std::string& name) {
  for (const auto& [handler_name, handler] : handlers) {
    if (handler_name == name) {
      return handler;
    }
  }
  throw Exception(Format("Handler %s is not defined", name.c_str()));
}

// Checks that the component is of the class that owns the setting. TabOrder on a TOpenDialog, for
// example, throws, because a file dialog is no TControl.
template <typename T>
T& As(TComponent& component, const std::string& property) {
  auto* typed = dynamic_cast<T*>(&component);
  if (typed == nullptr) {
    throw Exception(
        Format("Component %s has no setting %s", component.Name().c_str(), property.c_str()));
  }
  return *typed;
}

}  // namespace

// The form's name and its description's path, in the order of the component library's forms.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
TForm::TForm(std::string name, const std::string& description, const HandlerTable& handlers)
    : TComponent(std::move(name)) {
  // The order of the steps matters: building fills in the client area, the sizes and the tab
  // orders, which the focus chain and the scaling then use. Scaling comes after the settings, so
  // they too are in design pixels.
  const std::optional<std::string> text = LoadResourceText(description);
  if (text) {
    Build(*text, handlers);
  } else if (Application().RequireDerivedFormResource()) {
    throw Exception(
        Format("Form %s has no stored description %s", Name().c_str(), description.c_str()));
  } else {
    BuildEmpty();
  }
  // The window may be made smaller than its controls, as any resizable window can; they are then
  // cut off at the edge, never moved.
  gtk_widget_set_size_request(GTK_WIDGET(client_), 0, 0);
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(OnDelete), this);
  SetFocusChain();
  if (Application().Scaled()) {
    const int screen_ppi = ScreenPixelsPerInch();
    if (screen_ppi != kDesignPixelsPerInch) {
      ScaleBy(screen_ppi, kDesignPixelsPerInch);
    }
    // Recorded also when the two resolutions are equal and nothing was scaled.
    pixels_per_inch_ = screen_ppi;
  }
  // The position is used as stored; ScaleBy does not touch it.
  gtk_window_move(window_.get(), left_, top_);
}

TForm::~TForm() = default;

// Destroying takes the window off GTK's list of toplevels, which holds a reference of its own; the
// unref then gives back the one taken when window_ was set.
void TForm::WindowDestroyer::operator()(GtkWindow* window) const {
  gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(window);
}

void TForm::BuildEmpty() {
  // A new toplevel belongs to GTK, so the extra reference is the one that window_ gives back.
  window_.reset(GTK_WINDOW(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  client_ = GTK_FIXED(gtk_fixed_new());
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(client_));
  // Kept in the fields as well as in the window, because ScaleBy calculates from the fields.
  client_width_ = kEmptyFormWidth;
  client_height_ = kEmptyFormHeight;
  gtk_window_set_default_size(window_.get(), client_width_, client_height_);
}

// Parses the description, takes the window and its client area, then makes the components and
// applies their settings. The builder drops its references on return; from then on the window
// lives by window_, and the controls by the window that holds them.
void TForm::Build(const std::string& text, const HandlerTable& handlers) {
  GObjectPtr<GtkBuilder> builder(gtk_builder_new());
  GError* error = nullptr;
  if (gtk_builder_add_from_string(builder.get(), text.data(), text.size(), &error) == 0) {
    // The message is copied because g_clear_error frees it.
    const std::string reason = error->message;
    g_clear_error(&error);
    // What the builder made before the fault is not freed with it: a window stays among the
    // toplevels until it is destroyed.
    GSList* made = gtk_builder_get_objects(builder.get());
    for (GSList* item = made; item != nullptr; item = item->next) {
      if (GTK_IS_WINDOW(item->data)) gtk_widget_destroy(GTK_WIDGET(item->data));
    }
    // Only the list is ours; the objects in it are borrowed from the builder.
    g_slist_free(made);
    throw Exception(Format("Invalid description of form %s: %s", Name().c_str(), reason.c_str()));
  }
  GObject* window = gtk_builder_get_object(builder.get(), Name().c_str());
  if (window == nullptr || !GTK_IS_WINDOW(window)) {
    throw Exception(
        Format("The description of form %s has no window %s", Name().c_str(), Name().c_str()));
  }
  // From here on window_ owns the window, so the exceptions below need no clean-up of their own.
  window_.reset(GTK_WINDOW(g_object_ref(window)));
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(window_.get()));
  if (client == nullptr || !GTK_IS_FIXED(client)) {
    throw Exception(Format("Form %s must hold a GtkFixed", Name().c_str()));
  }
  client_ = GTK_FIXED(client);
  gtk_window_get_default_size(window_.get(), &client_width_, &client_height_);
  // All components must exist before any setting is applied: LabelledBy may name one that stands
  // later in the table.
  CreateComponents(builder.get());
  ApplySettings(builder.get(), handlers);
}

void TForm::CreateComponents(GtkBuilder* builder) {
  ForEachRow(builder, "components", 2, [&](const std::vector<std::string>& row) {
    // FindComponent returns the first match, so a second component of the same name could never be
    // reached by it.
    if (FindComponent(row[0]) != nullptr) {
      throw Exception(Format("Component %s is listed twice", row[0].c_str()));
    }
    components_.push_back(MakeComponent(builder, row[0], row[1]));
  });
}

// Rows apply in table order, so when a setting is repeated the later row has the last word.
void TForm::ApplySettings(GtkBuilder* builder, const HandlerTable& handlers) {
  ForEachRow(builder, "settings", 3, [&](const std::vector<std::string>& row) {
    // The form's own name is tested first; the form is not in components_, so FindComponent would
    // not find it.
    if (row[0] == Name()) {
      ApplyFormSetting({.property = row[1], .value = row[2]}, handlers);
      return;
    }
    TComponent* component = FindComponent(row[0]);
    if (component == nullptr) {
      throw Exception(Format("Setting %s names no component %s", row[1].c_str(), row[0].c_str()));
    }
    ApplyComponentSetting(*component, {.property = row[1], .value = row[2]}, handlers);
  });
}

// Left and Top are only stored here; the constructor moves the window once everything else is
// done.
void TForm::ApplyFormSetting(const Setting& setting, const HandlerTable& handlers) {
  const std::string& property = setting.property;
  const std::string& value = setting.value;
  if (property == "Left") {
    left_ = ParseInt(value);
  } else if (property == "Top") {
    top_ = ParseInt(value);
  } else if (property == "Color") {
    SetColor(ParseColor(value));
  } else if (property == "OnCreate") {
    on_create_ = FindHandler(handlers, value);
  } else if (property == "Icon") {
    GList* icons = nullptr;
    // The list holds bare pointers, so this vector keeps the pictures alive until the window has
    // taken its own references. A value of "a;b" loads two pictures, offered as sizes of one icon.
    std::vector<GObjectPtr<GdkPixbuf>> pictures;
    for (const std::string& path : Split(value, ';')) {
      pictures.push_back(LoadResourcePixbuf(path));
      icons = g_list_append(icons, pictures.back().get());
    }
    gtk_window_set_icon_list(window_.get(), icons);
    g_list_free(icons);
  } else {
    throw Exception(Format("Form %s has no setting %s", Name().c_str(), property.c_str()));
  }
}

// Each property is tied to the class that has it, and As refuses any other component. A misspelt
// property ends in the last branch and throws, so it cannot pass unnoticed.
void TForm::ApplyComponentSetting(TComponent& component, const Setting& setting,
                                  const HandlerTable& handlers) {
  const std::string& property = setting.property;
  const std::string& value = setting.value;
  if (property == "TabOrder") {
    As<TControl>(component, property).SetTabOrder(ParseInt(value));
  } else if (property == "Hint") {
    As<TControl>(component, property).SetHint(value);
  } else if (property == "AccessibleName") {
    As<TControl>(component, property).SetAccessibleName(value);
  } else if (property == "AccessibleDescription") {
    As<TControl>(component, property).SetAccessibleDescription(value);
  } else if (property == "LabelledBy") {
    // Component throws when the named label does not exist or is not a control.
    As<TControl>(component, property).SetLabelledBy(Component<TControl>(value));
  } else if (property == "OnActivate") {
    As<TEdit>(component, property).SetOnActivate(FindHandler(handlers, value));
  } else if (property == "Color") {
    As<TControl>(component, property).SetColor(ParseColor(value));
  } else if (property == "FontColor") {
    As<TControl>(component, property).SetFontColor(ParseColor(value));
  } else if (property == "TextHint") {
    As<TEdit>(component, property).SetTextHint(value);
  } else if (property == "NumbersOnly") {
    As<TEdit>(component, property).SetNumbersOnly(ParseBool(value));
  } else if (property == "ReadOnly") {
    As<TMemo>(component, property).SetReadOnly(ParseBool(value));
  } else if (property == "Picture") {
    As<TImage>(component, property).LoadPicture(value);
  } else if (property == "Stretch") {
    As<TImage>(component, property).SetStretch(ParseBool(value));
  } else if (property == "OnClick") {
    As<TImage>(component, property).SetOnClick(FindHandler(handlers, value));
  } else if (property == "Filter") {
    // Stored as text; it is parsed only when the dialog makes its request.
    As<TFileDialog>(component, property).SetFilter(value);
  } else if (property == "DefaultExt") {
    As<TFileDialog>(component, property).SetDefaultExt(value);
  } else {
    throw Exception(
        Format("Component %s has no setting %s", component.Name().c_str(), property.c_str()));
  }
}

// Controls with a negative tab order are left out of the chain, so Tab passes them by. The sort is
// stable, so equal orders keep their creation order: orders 2, 0, -1, 0 give the second, the
// fourth, then the first control.
void TForm::SetFocusChain() {
  std::vector<TControl*> ordered;
  for (const auto& component : components_) {
    auto* control = dynamic_cast<TControl*>(component.get());
    if (control != nullptr && control->TabOrder() >= 0) {
      ordered.push_back(control);
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const TControl* a, const TControl* b) {
    return a->TabOrder() < b->TabOrder();
  });
  GList* chain = nullptr;
  for (TControl* control : ordered) {
    chain = g_list_append(chain, control->Widget());
  }
  // GTK copies the chain, so the list can be freed right after.
  gtk_container_set_focus_chain(GTK_CONTAINER(client_), chain);
  g_list_free(chain);
}

std::string TForm::Caption() const {
  // GTK gives null for a window without a title, from which a std::string must not be made.
  const char* title = gtk_window_get_title(window_.get());
  return title != nullptr ? title : "";
}

// The client area has no window of its own by default, so colouring the toplevel's background
// colours the area behind the controls too.
void TForm::SetColor(TColor color) {
  color_ = color;
  const GdkColor gdk_color = ToGdkColor(color);
  gtk_widget_modify_bg(GTK_WIDGET(window_.get()), GTK_STATE_NORMAL, &gdk_color);
}

// Works on the current sizes, so repeated calls add up. With 120 / 96 a width of 320 becomes 400.
// The default size counts only until the window is first shown; later calls do not resize it.
void TForm::ScaleBy(int multiplier, int divider) {
  client_width_ = MulDiv(client_width_, multiplier, divider);
  client_height_ = MulDiv(client_height_, multiplier, divider);
  gtk_window_set_default_size(window_.get(), client_width_, client_height_);
  for (const auto& component : components_) {
    // Components without a widget, such as the file dialogs, have nothing to scale.
    if (auto* control = dynamic_cast<TControl*>(component.get())) {
      control->ScaleBy(multiplier, divider);
    }
  }
}

// Shows every child as well, including those that the description leaves hidden.
void TForm::Show() { gtk_widget_show_all(GTK_WIDGET(window_.get())); }

void TForm::Hide() { gtk_widget_hide(GTK_WIDGET(window_.get())); }

bool TForm::Visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_.get())) != 0; }

// Compares names exactly, in creation order; null when none matches, which callers must check.
TComponent* TForm::FindComponent(const std::string& name) const {
  for (const auto& component : components_) {
    if (component->Name() == name) {
      return component.get();
    }
  }
  return nullptr;
}

void TForm::DoCreate() {
  if (on_create_) {
    Application().HandleEvent([this] { on_create_(this); });
  }
}

gboolean TForm::OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  auto* form = static_cast<TForm*>(self);
  // Closing the main form ends the application; any other form is only hidden, keeps its contents
  // and can be shown again.
  if (Application().MainForm() == form) {
    Application().Terminate();
  } else {
    form->Hide();
  }
  // The form destroys its window itself, when it is freed.
  return TRUE;
}

}  // namespace torvek::widgets
