// SPDX-License-Identifier: GPL-3.0-or-later
// Position and bar colour of the progress bar.
#include "widgets/progress_bar.h"

#include <algorithm>

namespace torvek::widgets {
namespace {

// A twentieth of the bar a step: at the few dozen steps a second of a fast load the block crosses
// the bar in about a second.
constexpr double kPulseStep = 0.05;

}  // namespace

TProgressBar::TProgressBar(std::string name, GtkWidget* progress_bar)
    : TControl(std::move(name), progress_bar) {
  SetPosition(0);
}

void TProgressBar::SetPosition(int position) {
  position_ = std::clamp(position, Min(), Max());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Widget()),
                                static_cast<double>(position_ - Min()) / (Max() - Min()));
}

void TProgressBar::Pulse() {
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(Widget()), kPulseStep);
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(Widget()));
}

void TProgressBar::ApplyColor(const GdkColor& color) {
  // The default theme paints the bar with the prelight background, others with the selected one.
  gtk_widget_modify_bg(Widget(), GTK_STATE_PRELIGHT, &color);
  gtk_widget_modify_bg(Widget(), GTK_STATE_SELECTED, &color);
}

}  // namespace torvek::widgets
