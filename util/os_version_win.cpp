/*
 * Finds the class of the running Windows in steps. GetVersionExW is asked first; when its numbers
 * may be capped, ntdll is asked, and the kernel file's version resource if that fails. The rules
 * of os_version.h turn the numbers into a class, which is kept in a static for later calls.
 * Failure of the first step gives 0, failure of both later ones gives 10.
 */
#include <windows.h>

#include <memory>
#include <string>

#include "util/file_version.h"
#include "util/os_version.h"

namespace {

bool ReadReportedVersion(ReportedOsVersion* out) {
  OSVERSIONINFOEXW ex = {};
  ex.dwOSVersionInfoSize = sizeof(ex);
  // The size field tells the call which structure it gets. If the extended one is refused, the
  // plain one is tried and its numbers are copied over.
  bool have_ex = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)) != FALSE;
  if (!have_ex) {
    OSVERSIONINFOW plain = {};
    plain.dwOSVersionInfoSize = sizeof(plain);
    if (!::GetVersionExW(&plain)) return false;
    ex.dwPlatformId = plain.dwPlatformId;
    ex.dwMajorVersion = plain.dwMajorVersion;
    ex.dwMinorVersion = plain.dwMinorVersion;
    ex.dwBuildNumber = plain.dwBuildNumber;
  }
  out->platform = ex.dwPlatformId;
  out->major = ex.dwMajorVersion;
  out->minor = ex.dwMinorVersion;
  out->build = ex.dwBuildNumber;
  // The plain structure has no product type, so workstation is false when only that one could be
  // filled.
  out->workstation = have_ex && ex.wProductType == VER_NT_WORKSTATION;
  return true;
}

// ntdll's own numbers, which the compatibility layer does not cap.
bool TrueVersionFromNtdll(uint32_t* major, uint32_t* minor) {
  typedef void(WINAPI * GetNumbers)(DWORD*, DWORD*, DWORD*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  GetNumbers get = reinterpret_cast<GetNumbers>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
  if (!get) return false;
  // The function writes three values, so build needs a place although it is not passed on.
  DWORD ma = 0, mi = 0, build = 0;
  get(&ma, &mi, &build);
  *major = ma;
  *minor = mi;
  return true;
}

// The kernel file's own version, for systems without the ntdll export.
bool TrueVersionFromKernelFile(uint32_t* major, uint32_t* minor) {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  // On success n leaves out the terminator; a value of MAX_PATH or more means that the path did
  // not fit.
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring path(dir, n);
  if (path.back() != L'\\') path += L'\\';
  path += L"ntoskrnl.exe";
  std::unique_ptr<FileVersionInfo> info = FileVersionInfo::Create(path.c_str());
  // The high word of dwFileVersionMS is the major version and the low word the minor: 0x00060003
  // is 6.3.
  if (!info || !info->fixed_file_info()) return false;
  *major = HIWORD(info->fixed_file_info()->dwFileVersionMS);
  *minor = LOWORD(info->fixed_file_info()->dwFileVersionMS);
  return true;
}

int ComputeOsVersionClass() {
  ReportedOsVersion reported;
  if (!ReadReportedVersion(&reported)) return 0;
  int cls = ClassifyReportedVersion(reported);
  if (cls != kNeedsTrueVersion) return cls;
  uint32_t major = 0, minor = 0;
  if (!TrueVersionFromNtdll(&major, &minor) && !TrueVersionFromKernelFile(&major, &minor)) {
    // 0.0 matches no known version, so ClassifyTrueVersion falls through to 10.
    major = 0;
    minor = 0;
  }
  return ClassifyTrueVersion(major, minor);
}

}  // namespace

int GetOsVersionClass() {
  // Two first calls at once compute the same value; no lock is needed.
  static volatile LONG cached = -2;
  LONG value = cached;
  // -2 marks a class not yet computed. It cannot be mistaken for a result, as those lie in 0..12.
  if (value == -2) {
    value = ComputeOsVersionClass();
    cached = value;
  }
  return static_cast<int>(value);
}
