// SPDX-License-Identifier: GPL-3.0-or-later
// The directory where the program itself lies.
#include "EngineCode/program_directory.h"

#include "widgets/application.h"
#include "widgets/file_dialogs.h"

namespace torvek {

std::string ProgramDirectory() { return widgets::ExtractFilePath(widgets::ExecutablePath()); }

}  // namespace torvek
