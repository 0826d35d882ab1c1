// Changes to the tools prefix's system for one test, undone afterwards: a
// file put in (or taken out of) the system folder, and a COM class
// registered.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// <system folder>\name.
std::wstring SystemPath(const wchar_t* name);
// A build-tree file as Wine's programs see it ("Z:\...").
std::wstring WinePath(const char* unix_path);

// Puts `source` at `target` (or, with an empty source, takes the file
// away); what was there comes back on destruction.
class PlacedFile {
 public:
  PlacedFile(const std::wstring& target, const std::wstring& source);
  ~PlacedFile();
  bool ok() const { return ok_; }

 private:
  std::wstring target_, saved_;
  bool had_ = false;
  bool ok_ = false;
};

// A Wine DLL override for the programs started meanwhile: the file of that
// name in the system folder is loaded (and read) instead of Wine's own
// built-in module. `app` limits it to one program ("" for all).
class DllOverride {
 public:
  DllOverride(const std::wstring& app, const std::wstring& module);
  ~DllOverride();

 private:
  std::wstring key_, module_;
};

// An engine of the given major version for the programs this test starts:
// a version resource as the system folder's mshtml.dll. Wine takes a file
// in the system folder by the name of one of its own DLLs for its built-in
// one, even when only its version is read (6 for mshtml.dll): quillent.exe
// gets the override that makes it read the file that is there.
class EngineOfVersion {
 public:
  explicit EngineOfVersion(const std::wstring& version_dll);
  bool ok() const { return file_.ok(); }

 private:
  PlacedFile file_;
  DllOverride native_;
};

// The in-process server of a class, registered for the machine until
// destruction.
class ClassRegistration {
 public:
  ClassRegistration(const wchar_t* clsid, const std::wstring& dll);
  ~ClassRegistration();
  static void Remove(const wchar_t* clsid);

 private:
  std::wstring clsid_;
};

// Lines of a record file of the fakes (tests/fakes/devtools/fake_records.h).
std::vector<std::string> ReadRecords(const wchar_t* file);
void ClearRecords(const wchar_t* file);
// Waits until the file holds at least `count` lines.
bool WaitForRecords(const wchar_t* file, size_t count, DWORD timeout_ms = 15000);
