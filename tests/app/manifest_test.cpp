// The application manifest inside quillent.exe: no elevation, Common
// Controls 6 and per-monitor DPI awareness, so that positions exchanged
// with the extension are physical pixels.
#include <gtest/gtest.h>

#include <string>

#include "tools/host_client/host_process.h"

namespace {

TEST(Manifest, AsksForNoElevationCommonControls6AndPerMonitorDpi) {
  HMODULE exe = ::LoadLibraryExW(QuillentExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  HRSRC found = ::FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr) << "no manifest with identifier 1";
  const char* data = static_cast<const char*>(::LockResource(::LoadResource(exe, found)));
  std::string manifest(data, ::SizeofResource(exe, found));
  ::FreeLibrary(exe);
  EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
  EXPECT_NE(manifest.find(">True/PM</dpiAware>"), std::string::npos);
}

}  // namespace
