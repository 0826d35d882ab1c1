/*
 * Picks the face from the string table by Windows version; a missing string gives an empty face.
 */
#include "ui/toolkit/default_font.h"

#include "ui/toolkit/string_table.h"

namespace toolkit {

std::string DefaultFontFace(int os_version_class, const StringTable& strings) {
  const std::string* face = strings.Find(os_version_class > 6 ? 0 : 2);
  return face ? *face : std::string();
}

}  // namespace toolkit
