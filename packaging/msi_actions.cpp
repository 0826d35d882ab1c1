// Custom actions of the per-machine package, run by the Windows Installer
// in its own process. CheckExtensionIds runs before anything is installed:
// an EXTENSION_IDS value that is not a list of identifiers ends the
// installation with a message (an error box in an installation with a user
// interface, the log and the event log in a silent one).
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "install/extension_ids.h"
#include "util/utf8.h"

namespace {

std::wstring GetProperty(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = L"";
  UINT r = ::MsiGetPropertyW(install, name, empty, &size);
  if (r != ERROR_MORE_DATA) return std::wstring();
  std::vector<wchar_t> buffer(size + 1);
  size = static_cast<DWORD>(buffer.size());
  if (::MsiGetPropertyW(install, name, buffer.data(), &size) != ERROR_SUCCESS) return std::wstring();
  return std::wstring(buffer.data(), size);
}

void Report(MSIHANDLE install, const std::wstring& text) {
  PMSIHANDLE record = ::MsiCreateRecord(0);
  ::MsiRecordSetStringW(record, 0, text.c_str());
  ::MsiProcessMessage(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), record);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckExtensionIds(MSIHANDLE install) {
  std::string text = WideToUtf8(GetProperty(install, L"EXTENSION_IDS"));
  std::vector<std::string> ids;
  if (ParseExtensionIds(text, &ids)) return ERROR_SUCCESS;
  // Square brackets would be read as properties in the message's template.
  std::wstring message;
  for (wchar_t c : Utf8ToWide(ExtensionIdsError(text))) {
    if (c == L'[') message += L"[\\[]";
    else if (c == L']') message += L"[\\]]";
    else message += c;
  }
  Report(install, message);
  return ERROR_INSTALL_FAILURE;
}
