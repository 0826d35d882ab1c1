// The extension identifiers an administrator adds to the host manifest's
// allowed origins (the per-machine package's EXTENSION_IDS): 32 letters
// from a to p each, separated by commas, spaces or tabs.
#pragma once

#include <string>
#include <vector>

// False when `text` is anything but such a list (an empty or blank text is
// an empty list). A repeated identifier is kept once; the order stays.
bool ParseExtensionIds(const std::string& text, std::vector<std::string>* ids);

// What an administrator is told when ParseExtensionIds refuses `text`.
std::string ExtensionIdsError(const std::string& text);
