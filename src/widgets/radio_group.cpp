// SPDX-License-Identifier: GPL-3.0-or-later
// Items, selection and scaling of the radio group.
#include "widgets/radio_group.h"

#include "base/exception.h"

namespace torvek::widgets {

namespace {

// Reads the nested widgets of a radio group in the constructor and keeps plain pointers to the
// frame, the alignment and the buttons. The methods then ask GTK for the caption, the labels and
// the active button at each call, so none of these is stored here. An item's index is its place in
// buttons_.
template <typename T>
T* ChildAs(GtkWidget* bin, GType type) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(bin));
  if (child == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(child, type)) {
    throw Exception("A radio group must be an event box, a frame, an alignment and a box");
  }
  return reinterpret_cast<T*>(child);
}

}  // namespace

// frame_ must be declared before margins_ in the header: members are initialised in that order,
// and margins_ is looked up inside frame_.
TRadioGroup::TRadioGroup(std::string name, GtkWidget* event_box)
    : TControl(std::move(name), event_box),
      frame_(ChildAs<GtkFrame>(event_box, GTK_TYPE_FRAME)),
      margins_(ChildAs<GtkAlignment>(GTK_WIDGET(frame_), GTK_TYPE_ALIGNMENT)) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(margins_));
  if (box == nullptr || !GTK_IS_BOX(box)) {
    throw Exception("A radio group must be an event box, a frame, an alignment and a box");
  }
  // The list belongs to the caller but the widgets in it do not, so freeing the list is enough.
  // Children that are not radio buttons are skipped and take no index.
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* item = children; item != nullptr; item = item->next) {
    if (GTK_IS_RADIO_BUTTON(item->data)) {
      buttons_.push_back(GTK_RADIO_BUTTON(item->data));
    }
  }
  g_list_free(children);
}

std::string TRadioGroup::Caption() const {
  const char* label = gtk_frame_get_label(frame_);
  return label != nullptr ? label : "";
}

std::vector<std::string> TRadioGroup::Items() const {
  std::vector<std::string> items;
  for (GtkRadioButton* button : buttons_) {
    items.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
  }
  return items;
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons_[i]))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// An index outside the items, -1 included, leaves the selection as it was.
void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && static_cast<size_t>(index) < buttons_.size()) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons_[static_cast<size_t>(index)]), TRUE);
  }
}

// Scales the padding that the alignment has now, so repeated calls add up. With 144 and 96 a side
// margin of 6 becomes 9.
void TRadioGroup::ScaleBy(int multiplier, int divider) {
  TControl::ScaleBy(multiplier, divider);
  guint top = 0;
  guint bottom = 0;
  guint left = 0;
  guint right = 0;
  gtk_alignment_get_padding(margins_, &top, &bottom, &left, &right);
  auto scale = [&](guint value) {
    return static_cast<guint>(MulDiv(static_cast<int>(value), multiplier, divider));
  };
  gtk_alignment_set_padding(margins_, scale(top), scale(bottom), scale(left), scale(right));
}

}  // namespace torvek::widgets
