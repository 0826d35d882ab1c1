/*
 * Rounds a scale down to a drawn step and picks the DPI source for a system version, both by plain
 * comparison without system calls.
 */
#include "frame/window_scale.h"

int SnapScale(int percent) {
  static const int kScales[] = {300, 250, 200, 175, 150, 125};
  // Runs from high to low, so the first hit is the largest step: 190 gives 175.
  for (int scale : kScales)
    if (percent >= scale) return scale;
  return 100;
}

namespace {

bool AtLeast(unsigned major, unsigned minor, unsigned build, unsigned a, unsigned b, unsigned c) {
  if (major != a) return major > a;
  if (minor != b) return minor > b;
  return build >= c;
}

}  // namespace

ScaleSource ScaleSourceFor(unsigned major, unsigned minor, unsigned build) {
  if (!AtLeast(major, minor, build, 6, 1, 7600)) return ScaleSource::kNone;
  if (AtLeast(major, minor, build, 10, 0, 14955)) return ScaleSource::kWindowDpi;
  if (AtLeast(major, minor, build, 6, 3, 0)) return ScaleSource::kMonitorDpi;
  return ScaleSource::kDeviceContext;
}
