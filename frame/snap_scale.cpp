#include "frame/window_scale.h"

int SnapScale(int percent) {
  static const int kScales[] = {300, 250, 200, 175, 150, 125};
  for (int scale : kScales)
    if (percent >= scale) return scale;
  return 100;
}
