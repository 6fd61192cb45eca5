// Where the mnemonic phrase comes from: a file, a descriptor, the environment or the terminal.
#pragma once

#include "cipher/byte_buffer.h"
#include "cli/arguments.h"

namespace torvek::cli {

// The phrase in a buffer that is wiped when freed. The terminal asks twice when confirm is set.
// The environment variable's value is wiped and removed once read.
ByteBuffer ReadPhrase(const Arguments& arguments, bool confirm);

}  // namespace torvek::cli
