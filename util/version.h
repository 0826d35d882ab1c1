// Dotted four-part version texts.
#pragma once

#include <string>

// Each text is read as four decimal integers separated by dots, a part that
// cannot be read counting as 0. The result is the first text's part minus
// the second's at the first place where they differ, 0 when all are equal.
int CompareVersionStrings(const std::string& a, const std::string& b);
