// SPDX-License-Identifier: GPL-3.0-or-later
// Which way a run goes, chosen once by a front end and carried down to the passes.
#pragma once

namespace torvek {

enum class CipherDirection { kEncrypt, kDecrypt };

}  // namespace torvek
