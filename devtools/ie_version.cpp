/*
 * Finds the engine's major version from file version data and caches it for the process. The
 * system's engine library is asked first and the browser program only when that gives 0.
 */
#include "devtools/ie_version.h"

#include <windows.h>

#include <shlobj.h>

#include <atomic>
#include <string>

#include "util/file_version.h"

namespace {

// -1 means not computed yet; 0 is a real result and is cached too.
std::atomic<int> g_ie_major_version{-1};

std::wstring JoinPath(const wchar_t* folder, const wchar_t* name) {
  std::wstring path(folder);
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

int ComputeIEMajorVersion() {
  int version = 0;
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n > 0 && n < MAX_PATH) version = GetFileMajorVersion(JoinPath(dir, L"mshtml.dll").c_str());
  wchar_t program_files[MAX_PATH] = {};
  if (version == 0 && ::SHGetSpecialFolderPathW(nullptr, program_files, CSIDL_PROGRAM_FILES, FALSE)) {
    version = GetFileMajorVersion(JoinPath(program_files, L"internet explorer\\iexplore.exe").c_str());
  }
  return version;
}

}  // namespace

int LeadingVersionNumber(const wchar_t* text) {
  if (!text) return 0;
  int value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    // Checked before the multiplication: the largest value let through, 100000000, becomes at most
    // 1000000009, which still fits an int.
    if (value > 100000000) return 0;  // no real version is that large
    value = value * 10 + (*text - L'0');
  }
  return value;
}

int GetFileMajorVersion(const wchar_t* path) {
  std::unique_ptr<FileVersionInfo> info = FileVersionInfo::Create(path);
  if (!info) return 0;
  return LeadingVersionNumber(info->GetProductVersion().c_str());
}

// Threads that race on the first call may each compute the version, but they store the same kind
// of result, so no lock is needed.
int GetIEMajorVersion() {
  int cached = g_ie_major_version.load();
  if (cached >= 0) return cached;
  int version = ComputeIEMajorVersion();
  g_ie_major_version.store(version);
  return version;
}
