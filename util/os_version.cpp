/*
 * Maps version numbers to class numbers by fixed rules; ClassifyTrueVersion is meant for the case
 * where ClassifyReportedVersion answers kNeedsTrueVersion.
 */
#include "util/os_version.h"

namespace {
const uint32_t kPlatformWindows = 1;
const uint32_t kPlatformNt = 2;
}  // namespace

int ClassifyReportedVersion(const ReportedOsVersion& v) {
  // On this platform the high word of the build repeats major and minor: 0x045A is 4.90.
  if (v.platform == kPlatformWindows) return ((v.build >> 16) >= 0x045A) ? 2 : 1;
  if (v.platform != kPlatformNt) return 0;
  if (v.major <= 4) return 4;
  if (v.major == 5) {
    switch (v.minor) {
      case 0: return 3;
      case 1: return 6;
      case 2: return 5;
      default: return 0;
    }
  }
  if (v.major == 6 && v.minor == 0) return v.workstation ? 7 : 9;
  if (v.major == 6 && v.minor == 1) return v.workstation ? 8 : 9;
  // For 6.2 and later only a workstation is looked at further; a server ends as unknown.
  return v.workstation ? kNeedsTrueVersion : 0;
}

int ClassifyTrueVersion(uint32_t major, uint32_t minor) {
  if (major == 6 && minor == 2) return 10;
  if (major == 6 && minor == 3) return 11;
  if (major == 6 && minor == 4) return 12;
  if (major == 10 && minor == 0) return 12;
  return 10;
}
