// host_site_list_file: the host reads the site list for the extension when
// the "site_list" policy names a file (the extension cannot read files).
// It reads only the path in the policy, read afresh from HKEY_LOCAL_MACHINE
// for each request; nothing in the request names a file.
#include <windows.h>

#include <cJSON.h>

#include <string>
#include <vector>

#include "controller/manager_services.h"
#include "iesettings/site_list_path.h"
#include "util/base64.h"
#include "util/json_text.h"
#include "util/scoped_handle.h"
#include "util/scoped_reg_key.h"
#include "util/utf8.h"

namespace {

const wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\quillent";

// The REG_SZ "site_list" of the policy key; "" when there is none.
std::wstring SiteListPolicy() {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t data[1024];
  DWORD size = sizeof(data);
  DWORD type = 0;
  if (::RegQueryValueExW(key.get(), L"site_list", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::wstring();
  return std::wstring(data, wcsnlen(data, size / sizeof(wchar_t)));
}

std::string Answer(cJSON* root) { return PrintAndRelease(root); }

std::string Error(const std::string& path, const std::string& message) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return std::string();
  if (!path.empty()) cJSON_AddStringToObject(root, "path", path.c_str());
  cJSON_AddStringToObject(root, "error", message.c_str());
  return Answer(root);
}

}  // namespace

std::string ReadSiteListFileText(long long offset) {
  const std::wstring wide = SiteListPolicy();
  const std::string path = WideToUtf8(wide);
  switch (ClassifySiteList(path)) {
    case SiteListSource::kNone:
      return Error(path, "no site_list policy");
    case SiteListSource::kAddress:
      return Error(path, "the site_list policy is an address, not a file");
    case SiteListSource::kInvalid:
      return Error(path, "the site_list policy is neither an http(s) address nor a local or UNC file path");
    case SiteListSource::kFile:
      break;
  }
  ScopedHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE || !file.get()) {
    return Error(path, "cannot open the file (error " + std::to_string(::GetLastError()) + ")");
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error(path, "not a file");
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size)) return Error(path, "cannot read the file's size");
  if (size.QuadPart > kSiteListMaxBytes) {
    return Error(path, "the file has " + std::to_string(size.QuadPart) + " bytes; a site list may have at most " +
                           std::to_string(kSiteListMaxBytes));
  }
  if (offset < 0 || offset > size.QuadPart) return Error(path, "offset past the end of the file");
  const long long want = size.QuadPart - offset < kSiteListChunkBytes ? size.QuadPart - offset : kSiteListChunkBytes;
  std::vector<uint8_t> bytes(static_cast<size_t>(want));
  LARGE_INTEGER at = {};
  at.QuadPart = offset;
  DWORD got = 0;
  if (!::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
      (want > 0 && !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(want), &got, nullptr))) {
    return Error(path, "cannot read the file (error " + std::to_string(::GetLastError()) + ")");
  }
  cJSON* root = cJSON_CreateObject();
  if (!root) return std::string();
  cJSON_AddStringToObject(root, "path", path.c_str());
  cJSON_AddNumberToObject(root, "size", static_cast<double>(size.QuadPart));
  cJSON_AddNumberToObject(root, "offset", static_cast<double>(offset));
  cJSON_AddStringToObject(root, "data", Base64Encode(bytes.data(), got).c_str());
  return Answer(root);
}
