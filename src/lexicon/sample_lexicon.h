// SPDX-License-Identifier: GPL-3.0-or-later
// Recognising the public sample lexicon, whose key material everyone has.
#pragma once

#include <string>

namespace torvek {

// Whether the lexicon holds the sample's key material: its first word's first chunk is what the
// sample's seed gives. Recognised by content, not by name or texts: a renamed copy, or one whose
// title was changed, is as public as the sample, and a lexicon of one's own that happens to be
// called sample.TLex, or titled alike, is not (its random tables never match 512 seeded bytes).
// Anything that is not a readable lexicon file is simply not the sample; this never throws an
// Exception and never blocks on a FIFO.
bool IsPublicSampleLexicon(const std::string& lexicon_path);

}  // namespace torvek
