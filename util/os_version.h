// The class of the running Windows version: 1 Windows 95/98, 2 Windows Me,
// 3 Windows 2000, 4 Windows NT 4 or older, 5 Windows Server 2003,
// 6 Windows XP, 7 Windows Vista, 8 Windows 7, 9 Windows Server 2008 or
// 2008 R2, 10 Windows 8 (and unrecognised later versions), 11 Windows 8.1,
// 12 version 10.0; 0 unknown. A class above 6 means Vista or later.
#pragma once

#include <cstdint>

// What the version record reports, as GetVersionExW fills it.
struct ReportedOsVersion {
  uint32_t platform = 0;  // 1 Windows 9x/Me, 2 NT
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  bool workstation = false;
};

// Returned by ClassifyReportedVersion when the reported numbers may be
// capped by the compatibility layer and the true ones decide.
const int kNeedsTrueVersion = -1;

int ClassifyReportedVersion(const ReportedOsVersion& v);
// The class of a workstation from its true major and minor version.
int ClassifyTrueVersion(uint32_t major, uint32_t minor);

#ifdef _WIN32
// Computed on the first call and kept for the process.
int GetOsVersionClass();
#endif
