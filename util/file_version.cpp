/*
 * Loads a file's version resource into one buffer and answers lookups in it. Create fills the
 * buffer, then takes the translation pair and the fixed part out of it; GetStringValue later
 * combines that pair with other candidates and hands each to QueryString. The version.dll
 * functions are looked up once and shared through Api(). Query results point into the buffer, so
 * it must not be resized after Create has stored fixed_.
 */
#include "util/file_version.h"

#include <cwchar>
#include <new>

#include "util/out_of_memory.h"
#include "util/system_library.h"

namespace {

// version.dll is not one of the system's known DLLs, so it is loaded from the
// system folder by full path rather than through the import table.
struct VersionApi {
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  // These stay null when the DLL or an export is absent. ok() demands all three, so Create then
  // returns null.
  SizeFn size = nullptr;
  InfoFn info = nullptr;
  QueryFn query = nullptr;

  VersionApi() {
    HMODULE module = LoadSystemLibrary(L"version.dll");
    if (!module) return;
    size = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(::GetProcAddress(module, "GetFileVersionInfoSizeW")));
    info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(::GetProcAddress(module, "GetFileVersionInfoW")));
    query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(::GetProcAddress(module, "VerQueryValueW")));
  }
  bool ok() const { return size && info && query; }
};

const VersionApi& Api() {
  // The constructor runs on the first call. The module is not freed, which keeps the pointers
  // usable from then on.
  static const VersionApi api;
  return api;
}

}  // namespace

std::unique_ptr<FileVersionInfo> FileVersionInfo::Create(const wchar_t* path) {
  const VersionApi& api = Api();
  if (!path || !api.ok()) return nullptr;
  DWORD handle = 0;
  DWORD size = api.size(path, &handle);
  if (size == 0) return nullptr;
  std::unique_ptr<FileVersionInfo> result(new (std::nothrow) FileVersionInfo());
  if (!result) return nullptr;
  // The size comes from the file's resource, so the allocation may fail; that ends as a null
  // result, not an exception.
  if (!RunWithinMemory([&] { result->block_.assign(size, 0); })) return nullptr;
  if (!api.info(path, 0, size, result->block_.data())) return nullptr;

  void* translation = nullptr;
  UINT length = 0;
  // The table is an array of WORD pairs and length is in bytes, so one pair needs 4. Further pairs
  // are ignored.
  if (!api.query(result->block_.data(), L"\\VarFileInfo\\Translation", &translation, &length) ||
      !translation || length < 2 * sizeof(WORD)) {
    return nullptr;
  }
  const WORD* pair = static_cast<const WORD*>(translation);
  result->language_ = pair[0];
  result->code_page_ = pair[1];

  void* fixed = nullptr;
  UINT fixed_length = 0;
  // A missing fixed part is no failure: fixed_ stays null and the strings can still be read.
  if (api.query(result->block_.data(), L"\\", &fixed, &fixed_length) && fixed &&
      fixed_length >= sizeof(VS_FIXEDFILEINFO)) {
    result->fixed_ = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  }
  return result;
}

bool FileVersionInfo::QueryString(WORD language, WORD code_page, const wchar_t* name,
                                  std::wstring* value) const {
  wchar_t sub_block[128];
  int n = std::swprintf(sub_block, 128, L"\\StringFileInfo\\%04x%04x\\%ls", language, code_page, name);
  if (n <= 0) return false;
  void* text = nullptr;
  UINT length = 0;
  // There is no ok() test here because objects come from Create, which has made it.
  if (!Api().query(block_.data(), sub_block, &text, &length) || !text || length == 0) return false;
  const wchar_t* chars = static_cast<const wchar_t*>(text);
  // The length counts characters and may include the terminator.
  size_t count = 0;
  while (count < length && chars[count]) ++count;
  value->assign(chars, count);
  return true;
}

std::wstring FileVersionInfo::GetStringValue(const wchar_t* name) const {
  if (!name) return std::wstring();
  const WORD user_language = ::GetUserDefaultLangID();
  const WORD tries[4][2] = {{language_, code_page_},
                            {user_language, code_page_},
                            {language_, 1252},
                            {user_language, 1252}};
  std::wstring value;
  for (const auto& pair : tries) {
    // The first hit wins, so the order of the pairs matters. A string that holds only its
    // terminator counts as a hit and ends the search with an empty value.
    if (QueryString(pair[0], pair[1], name, &value)) return value;
  }
  return std::wstring();
}

std::wstring FileVersionInfo::GetProductVersion() const { return GetStringValue(L"ProductVersion"); }
