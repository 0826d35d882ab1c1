// A file's version resource: its translation pair, its fixed file
// information and its version strings.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class FileVersionInfo {
 public:
  // The version resource of the file at `path`, or null when the file has
  // none, it has no translation table or there is no memory for it.
  static std::unique_ptr<FileVersionInfo> Create(const wchar_t* path);

  // "ProductVersion", empty when not found.
  std::wstring GetProductVersion() const;
  // A named string of the resource, tried under the file's own translation
  // pair, the user's default language, and code page 1252; empty when none
  // of them has it.
  std::wstring GetStringValue(const wchar_t* name) const;

  WORD language() const { return language_; }
  WORD code_page() const { return code_page_; }
  // Null when the resource has no fixed part.
  const VS_FIXEDFILEINFO* fixed_file_info() const { return fixed_; }

 private:
  FileVersionInfo() = default;
  bool QueryString(WORD language, WORD code_page, const wchar_t* name, std::wstring* value) const;

  std::vector<BYTE> block_;
  WORD language_ = 0;
  WORD code_page_ = 0;
  const VS_FIXEDFILEINFO* fixed_ = nullptr;
};
