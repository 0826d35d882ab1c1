// The toolkit's default font: its face by Windows version, 13 pixels high.
#pragma once

#include <string>

namespace toolkit {

class StringTable;

constexpr int kDefaultFontHeight = 13;

// String 0 from Windows Vista on (class above 6), string 2 before.
std::string DefaultFontFace(int os_version_class, const StringTable& strings);

}  // namespace toolkit
