// The run modes, through the real executable started with pipes as its
// standard handles, the way the browser starts it.
#include <gtest/gtest.h>

#include "tools/host_client/host_process.h"

namespace {

struct ModeCase {
  const wchar_t* args;
  DWORD exit_code;
};

class RunModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunModeTable, ExitCode) {
  HostProcess host;
  ASSERT_TRUE(host.Start(QuillentExePath(), GetParam().args));
  host.CloseInput();  // extension mode ends when the browser closes the pipe
  DWORD code = 12345;
  ASSERT_TRUE(host.Wait(30000, &code)) << "did not end";
  EXPECT_EQ(code, GetParam().exit_code);
}

// The installer mode's own effects are tested with the installer, the
// devtools mode's (what it hands to AttachTools) with the developer tools.
INSTANTIATE_TEST_SUITE_P(
    Modes, RunModeTable,
    ::testing::Values(ModeCase{L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/", 1},
                      ModeCase{L"chrome-extension://abc/ /devtools /p:1 /h:2", 1}));

TEST(ExtensionMode, StandardHandlesAreTakenAwayButTheChannelWorks) {
  HostProcess host;
  ASSERT_TRUE(host.Start(QuillentExePath(), L"chrome-extension://abc/"));
  ASSERT_TRUE(host.Send(R"({"action":"host_ping","session_id":3})"));
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply));
  EXPECT_EQ(JsonMember(reply, "session_id"), "3");
  host.CloseInput();
  DWORD code = 0;
  ASSERT_TRUE(host.Wait(30000, &code));
  EXPECT_EQ(code, 1u);
}

}  // namespace
