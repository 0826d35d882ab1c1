/*
 * Compares version texts part by part as numbers, so 1.10 ranks above 1.9.
 */
#include "util/version.h"

#include <cstdio>

namespace {
void ReadParts(const std::string& text, long long parts[4]) {
  int p[4] = {0, 0, 0, 0};
  // Reading stops at the first part that does not match, and the parts after it keep their 0:
  // "2.x.5" counts as 2.0.0.0.
  std::sscanf(text.c_str(), "%d.%d.%d.%d", &p[0], &p[1], &p[2], &p[3]);
  for (int i = 0; i < 4; ++i) parts[i] = p[i];
}
}  // namespace

int CompareVersionStrings(const std::string& a, const std::string& b) {
  long long pa[4], pb[4];
  ReadParts(a, pa);
  ReadParts(b, pb);
  for (int i = 0; i < 4; ++i) {
    if (pa[i] != pb[i]) {
      // Both parts come from int, so their difference fits a long long.
      long long diff = pa[i] - pb[i];
      // Keep the sign when the difference does not fit an int.
      if (diff > 2147483647LL) return 2147483647;
      if (diff < -2147483647LL) return -2147483647;
      return static_cast<int>(diff);
    }
  }
  return 0;
}
