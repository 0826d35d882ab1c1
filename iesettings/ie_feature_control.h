// The program's own feature-control settings for the IE engine in this
// process, and the document mode (browser emulation) the extension sets.
#pragma once

#include <windows.h>

#include <string>

class IEFeatureControl {
 public:
  static IEFeatureControl* Instance();
  virtual ~IEFeatureControl();

  // Start-up work: reads the stored document mode and the engine version,
  // opens the program's keys, installs the registry redirection, switches
  // three features on for the process and writes the feature table. Once,
  // on the main thread, before other threads and before the engine loads.
  // `write_settings` false (the trial start of an update) leaves the
  // registry as it is: nothing is created or written.
  bool Init(bool write_settings = true);

  // The stored document mode; false (and `value` untouched) unless a
  // REG_DWORD is stored under the program's file name.
  bool ReadBrowserEmulation(DWORD* value);
  // Stores the document mode under "iexplore.exe" and the program's file
  // name; the result is that of the second write. The caller checks that
  // the engine knows the mode (IsKnownEmulation).
  bool SetBrowserEmulation(DWORD value);

  // Creates the FEATURE_BROWSER_EMULATION key when missing, storing no value.
  static void EnsureBrowserEmulationKey();

  // The two above for the key `subkey` of `root`.
  static bool ReadEmulationValue(HKEY root, const wchar_t* subkey, DWORD* value);
  static bool StoreEmulationValue(HKEY root, const wchar_t* subkey, DWORD value);

  // Writes `value` as REG_DWORD under the program's file name and
  // "iexplore.exe" in subkey `feature` of `root`. Failures are ignored.
  static void WriteFeature(HKEY root, const wchar_t* feature, DWORD value);
  // The feature table for engine version `ie_major` under `root`.
  static void WriteFeatureTable(HKEY root, int ie_major, DWORD emulation);
  // The last component of this process's module path.
  static std::wstring ProgramFileName();

  int ie_major_version() const { return ie_major_version_; }
  DWORD emulation() const { return emulation_; }

 private:
  IEFeatureControl() = default;
  void EnableProcessFeatures();

  int ie_major_version_ = 7;
  DWORD emulation_ = 7000;
  HKEY main_key_ = nullptr;
  HKEY feature_root_ = nullptr;
};

// The program's keys under HKEY_CURRENT_USER.
extern const wchar_t kMainKeyPath[];
extern const wchar_t kFeatureControlPath[];
