/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A small object file for the plausibility tests: compiled by make-samples into tiny.o. */
static const char kGreeting[] = "Torvek keeps this object file only as a sample of a program.";

int TinyLength(void) { return (int)sizeof kGreeting; }

const char* TinyGreeting(int reversed) {
  static char buffer[sizeof kGreeting];
  for (int i = 0; i < (int)sizeof kGreeting - 1; ++i) {
    buffer[i] = reversed ? kGreeting[sizeof kGreeting - 2 - i] : kGreeting[i];
  }
  return buffer;
}
