// The process's own document mode: first mode stays, which key and value
// names the engine's emulation read goes by.
#include "iesettings/process_emulation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool KeyName(const std::u16string& name) { return IsBrowserEmulationKeyName(name.c_str(), name.size()); }

}  // namespace

TEST(ProcessEmulation, TheFirstModeStays) {
  ResetProcessEmulationForTest();
  EXPECT_EQ(ProcessEmulation(), 0u);
  EXPECT_FALSE(SetProcessEmulation(0));
  EXPECT_TRUE(SetProcessEmulation(8888));
  EXPECT_EQ(ProcessEmulation(), 8888u);
  EXPECT_TRUE(SetProcessEmulation(8888)) << "the same mode again";
  EXPECT_FALSE(SetProcessEmulation(11001)) << "another mode";
  EXPECT_EQ(ProcessEmulation(), 8888u);
  ResetProcessEmulationForTest();
}

TEST(ProcessEmulation, KeyNames) {
  EXPECT_TRUE(KeyName(u"\\REGISTRY\\USER\\S-1-5-21\\Software\\quillent\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION"));
  EXPECT_TRUE(KeyName(u"\\REGISTRY\\MACHINE\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\feature_browser_emulation"));
  EXPECT_FALSE(KeyName(u"\\REGISTRY\\USER\\x\\FeatureControl\\FEATURE_XSSFILTER"));
  EXPECT_FALSE(KeyName(u"\\REGISTRY\\USER\\x\\NOTFEATURE_BROWSER_EMULATION"));
  EXPECT_FALSE(KeyName(u"FEATURE_BROWSER_EMULATION")) << "a last component, after a backslash";
  EXPECT_FALSE(KeyName(u"\\REGISTRY\\USER\\x\\FEATURE_BROWSER_EMULATION\\sub"));
  EXPECT_FALSE(IsBrowserEmulationKeyName(nullptr, 0));
}

TEST(ProcessEmulation, ValueNames) {
  EXPECT_TRUE(IsEmulationValueName(u"quillent.exe", u"quillent.exe"));
  EXPECT_TRUE(IsEmulationValueName(u"QUILLENT.EXE", u"quillent.exe"));
  EXPECT_TRUE(IsEmulationValueName(u"iexplore.exe", u"quillent.exe"));
  EXPECT_TRUE(IsEmulationValueName("IExplore.exe", u"quillent.exe"));
  EXPECT_TRUE(IsEmulationValueName("quillent.exe", u"Quillent.exe"));
  EXPECT_FALSE(IsEmulationValueName(u"other.exe", u"quillent.exe"));
  EXPECT_FALSE(IsEmulationValueName(u"quillent.ex", u"quillent.exe"));
  EXPECT_FALSE(IsEmulationValueName(u"", u""));
  EXPECT_FALSE(IsEmulationValueName(static_cast<const char16_t*>(nullptr), u"quillent.exe"));
}
