// The frame keeps the user's Desktop as the current directory (for the
// engine's file dialogs); a DLL saved there must never be loaded into the
// host in place of one the engine asks for by its bare name.
#include <gtest/gtest.h>

#include <shlobj.h>

#include "tests/iehost/fake_host.h"

namespace {

std::wstring WinePath(const char* unix_path) {
  std::string path = std::string("Z:") + unix_path;
  std::wstring out(path.begin(), path.end());
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(DllSearch, ADllOnTheDesktopIsNotLoadedByItsBareName) {
  wchar_t desktop[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)));
  ::CreateDirectoryW(desktop, nullptr);
  const std::wstring name = L"quillent-planted-" + std::to_wstring(::GetCurrentProcessId()) + L".dll";
  const std::wstring planted = std::wstring(desktop) + L"\\" + name;
  const std::wstring probe = WinePath(QUILLENT_DLL_SEARCH_PROBE);
  ASSERT_TRUE(::CopyFileW(probe.c_str(), planted.c_str(), FALSE)) << "a DLL planted on the Desktop";

  FakeHost h;
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Create(), 1);
  std::string reply = h.fake.Command({"calldll", Narrow(probe), "LoadByBareName", Narrow(name)});
  EXPECT_TRUE(h.CloseAll({1}));
  ::DeleteFileW(planted.c_str());
  ASSERT_NE(reply, "ok\t-1") << "the frame did not make the Desktop the current directory";
  EXPECT_EQ(reply, "ok\t0") << "the Desktop's DLL was loaded into the host";
}

}  // namespace
