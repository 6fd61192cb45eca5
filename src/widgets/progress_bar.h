// SPDX-License-Identifier: GPL-3.0-or-later
// Progress bar with a position in 0..100 and a bar colour of its own.
#pragma once

#include <string>

#include "widgets/control.h"

namespace torvek::widgets {

class TProgressBar : public TControl {
 public:
  TProgressBar(std::string name, GtkWidget* progress_bar);

  int Min() const { return 0; }
  int Max() const { return 100; }
  int Position() const { return position_; }
  // Clamped to Min()..Max(); also ends the pulsing of Pulse.
  void SetPosition(int position);
  // Shows work of no known length (a long load or save) by a block that moves to and fro a step at
  // each call; Position stays as it was.
  void Pulse();

 protected:
  // The colour of a progress bar is the colour of its bar, not of its trough.
  void ApplyColor(const GdkColor& color) override;

 private:
  int position_ = 0;
};

}  // namespace torvek::widgets
