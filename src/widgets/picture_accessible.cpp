// SPDX-License-Identifier: GPL-3.0-or-later
// An ATK object factory for pictures, whose objects add AtkAction to GAIL's object for event boxes.
#include "widgets/picture_accessible.h"

#include "widgets/image.h"

namespace torvek::widgets {

namespace {

// Marks an event box as a picture and leads from it to its control.
constexpr const char* kPictureKey = "torvek-picture";

// The factory that served event boxes before ours: GAIL's, which ours asks for every event box
// that is no picture (the radio group's, say). Held for the life of the process, as the registry
// holds its factories.
AtkObjectFactory* previous_factory = nullptr;
GType picture_accessible_type = G_TYPE_INVALID;

TImage* ImageOf(AtkAction* action) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  if (widget == nullptr) return nullptr;
  return static_cast<TImage*>(g_object_get_data(G_OBJECT(widget), kPictureKey));
}

gboolean ClickWhenIdle(gpointer action) {
  if (TImage* image = ImageOf(ATK_ACTION(action))) image->Click();
  return G_SOURCE_REMOVE;
}

gboolean DoAction(AtkAction* action, gint index) {
  TImage* image = ImageOf(action);
  if (index != 0 || image == nullptr || !image->HasOnClick()) return FALSE;
  GtkWidget* widget = image->Widget();
  if (!gtk_widget_is_sensitive(widget) || !gtk_widget_get_visible(widget)) return FALSE;
  GtkWidget* grab = gtk_grab_get_current();
  if (grab != nullptr && gtk_widget_get_toplevel(grab) != gtk_widget_get_toplevel(widget)) {
    return FALSE;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, ClickWhenIdle, g_object_ref(action), g_object_unref);
  return TRUE;
}

gint GetNActions(AtkAction* action) {
  const TImage* image = ImageOf(action);
  return image != nullptr && image->HasOnClick() ? 1 : 0;
}

const gchar* GetName(AtkAction* action, gint index) {
  return index == 0 && GetNActions(action) == 1 ? "click" : nullptr;
}

void InitAction(gpointer iface, gpointer /*data*/) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->do_action = DoAction;
  action->get_n_actions = GetNActions;
  action->get_name = GetName;
}

// A type derived at run time from the one GAIL gives event boxes, since GAIL's types are known
// only once GAIL has loaded.
GType DerivePictureAccessible(GType parent) {
  GTypeQuery query;
  g_type_query(parent, &query);
  GTypeInfo info{};
  info.class_size = static_cast<guint16>(query.class_size);
  info.instance_size = static_cast<guint16>(query.instance_size);
  const GType type =
      g_type_register_static(parent, "TorvekPictureAccessible", &info, static_cast<GTypeFlags>(0));
  static const GInterfaceInfo action_info{InitAction, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_ACTION, &action_info);
  return type;
}

AtkObject* CreateAccessible(GObject* object) {
  if (g_object_get_data(object, kPictureKey) == nullptr) {
    return atk_object_factory_create_accessible(previous_factory, object);
  }
  auto* accessible = ATK_OBJECT(g_object_new(picture_accessible_type, nullptr));
  atk_object_initialize(accessible, object);
  return accessible;
}

GType FactoryAccessibleType() { return picture_accessible_type; }

void InitFactoryClass(gpointer klass, gpointer /*data*/) {
  auto* factory = ATK_OBJECT_FACTORY_CLASS(klass);
  factory->create_accessible = CreateAccessible;
  factory->get_accessible_type = FactoryAccessibleType;
}

// Registers our factory for event boxes, once; false when there is no accessibility
// implementation to derive from (ATK's no-op objects), or its objects have actions already.
bool InstallFactory() {
  static const bool installed = [] {
    AtkRegistry* registry = atk_get_default_registry();
    AtkObjectFactory* factory = atk_registry_get_factory(registry, GTK_TYPE_EVENT_BOX);
    const GType parent =
        factory != nullptr ? atk_object_factory_get_accessible_type(factory) : G_TYPE_INVALID;
    if (parent == G_TYPE_INVALID || g_type_is_a(parent, ATK_TYPE_NO_OP_OBJECT) ||
        g_type_is_a(parent, ATK_TYPE_ACTION)) {
      return false;
    }
    previous_factory = ATK_OBJECT_FACTORY(g_object_ref(factory));
    picture_accessible_type = DerivePictureAccessible(parent);
    const GType factory_type = g_type_register_static_simple(
        ATK_TYPE_OBJECT_FACTORY, "TorvekPictureAccessibleFactory", sizeof(AtkObjectFactoryClass),
        InitFactoryClass, sizeof(AtkObjectFactory), nullptr, static_cast<GTypeFlags>(0));
    atk_registry_set_factory_type(registry, GTK_TYPE_EVENT_BOX, factory_type);
    return true;
  }();
  return installed;
}

}  // namespace

void GiveClickAction(GtkWidget* event_box, TImage* image) {
  if (!InstallFactory()) return;
  g_object_set_data(G_OBJECT(event_box), kPictureKey, image);
}

}  // namespace torvek::widgets
