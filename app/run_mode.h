// Which of the program's jobs a command line asks for.
#pragma once

#include "app/cmd_line_parser.h"

// kRemovalHelper: the short-lived copy an uninstall leaves to remove its
// files once it has ended (switches "finishremoval" and "h").
enum class RunMode { kExtension, kDevtools, kRemovalHelper, kUninstall, kInstaller };

RunMode SelectRunMode(const CCmdLineParser& switches);
// The process exit code of each mode.
int ExitCodeOf(RunMode mode);
// The C runtime's wide-string-to-integer conversion: leading white space and
// a sign accepted, stops at the first non-digit, no digits give 0.
long WideToLong(const wchar_t* text);
