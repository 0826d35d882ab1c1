// Printing a cJSON tree the way every text of the program is printed.
#pragma once

#include <string>

struct cJSON;

// cJSON's formatted print of `root`, which is released; "" when printing
// fails (out of memory).
std::string PrintAndRelease(cJSON* root);
