// SPDX-License-Identifier: GPL-3.0-or-later
// Texts on the form: the fixed-size label and the static text, both a GtkLabel of a set size.
#pragma once

#include <string>

#include "widgets/control.h"

namespace torvek::widgets {

// A caption shown in a box of fixed size: a longer caption is cut at the box's edge, never given
// more room, since neighbouring controls sit right next to it.
class TCustomLabel : public TControl {
 public:
  TCustomLabel(std::string name, GtkWidget* label);

  std::string Caption() const;
  void SetCaption(const std::string& caption);
};

class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};

class TStaticText : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};

}  // namespace torvek::widgets
