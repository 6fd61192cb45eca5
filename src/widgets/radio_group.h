// SPDX-License-Identifier: GPL-3.0-or-later
// Radio group: a captioned frame on a background of its own, its buttons one per line sharing the
// inner area evenly, with a margin at the left and right edges.
#pragma once

#include <string>
#include <vector>

#include "widgets/control.h"

namespace torvek::widgets {

class TRadioGroup : public TControl {
 public:
  // The widget is an event box with a visible window (the own background) holding a GtkFrame,
  // an alignment (the side margins) and a homogeneous box of radio buttons.
  TRadioGroup(std::string name, GtkWidget* event_box);

  std::string Caption() const;
  std::vector<std::string> Items() const;
  const std::vector<GtkRadioButton*>& Buttons() const { return buttons_; }

  // -1 when no item is selected.
  int ItemIndex() const;
  void SetItemIndex(int index);

  void ScaleBy(int multiplier, int divider) override;

 private:
  GtkFrame* frame_;
  GtkAlignment* margins_;
  std::vector<GtkRadioButton*> buttons_;
};

}  // namespace torvek::widgets
