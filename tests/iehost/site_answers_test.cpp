// What the host site answers the engine: interfaces, host flags, commands,
// UI-handler calls and services, asked by the fake control from inside.
#include <gtest/gtest.h>

#include "tests/iehost/fake_host.h"

namespace {

// One host with one frame serves the whole suite. Each test must therefore leave frame 1 open and
// no message unread, because a later Sync would return the leftovers and fail a check for silence.
class SiteAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the assertions, so that the teardown has an object to close and delete even when
    // one of them fails.
    h = new FakeHost;
    ASSERT_TRUE(h->Start());
    ASSERT_EQ(h->Create(), 1);
  }
  static void TearDownTestSuite() {
    // Frame 1 is the only frame, so closing it ends the process, and the destructor run by the
    // delete has no live host to wait for.
    EXPECT_TRUE(h->CloseAll({1}));
    delete h;
    h = nullptr;
  }
  // Static because the suite's setup and teardown are static and GoogleTest builds a new fixture
  // object for each test.
  static FakeHost* h;
};
FakeHost* SiteAnswers::h = nullptr;

// Base interfaces are asked for as well as derived ones, since QueryInterface has to recognise
// each identifier by itself: answering IOleInPlaceSiteWindowless does not make IOleWindow work.
// The expected 80004002 is E_NOINTERFACE.
TEST_F(SiteAnswers, InterfacesOfTheSite) {
  struct Case {
    const char* name;
    const char* iid;
    const char* hr;
  } cases[] = {
      {"IAxWinHostWindow", "{B6EA2050-048A-11D1-82B9-00C04FB9942E}", "0"},
      {"IAxWinHostWindowLic", "{3935BDA8-4ED9-495C-8650-E01FC1E38A4B}", "0"},
      {"IOleClientSite", "{00000118-0000-0000-C000-000000000046}", "0"},
      {"IOleInPlaceSiteWindowless", "{922EADA0-3424-11CF-B670-00AA004CD6D8}", "0"},
      {"IOleInPlaceSiteEx", "{9C2CAD80-3424-11CF-B670-00AA004CD6D8}", "0"},
      {"IOleInPlaceSite", "{00000119-0000-0000-C000-000000000046}", "0"},
      {"IOleWindow", "{00000114-0000-0000-C000-000000000046}", "0"},
      {"IOleControlSite", "{B196B289-BAB4-101A-B69C-00AA00341D07}", "0"},
      {"IOleContainer", "{0000011B-0000-0000-C000-000000000046}", "0"},
      {"IObjectWithSite", "{FC4801A3-2BA9-11CF-A229-00AA003D7352}", "0"},
      {"IServiceProvider", "{6D5140C1-7436-11CE-8034-00AA006009FA}", "0"},
      {"IDocHostUIHandler", "{BD3F23C0-D43E-11CF-893B-00AA00BDCE1A}", "0"},
      {"IAdviseSink", "{0000010F-0000-0000-C000-000000000046}", "0"},
      {"IDocHostShowUI", "{C4D244B0-D43E-11CF-893B-00AA00BDCE1A}", "0"},
      {"IOleCommandTarget", "{B722BCCB-4E68-101B-A2BC-00AA00404770}", "0"},
      // No ambient properties: the control runs with the engine's defaults.
      {"IDispatch", "{00020400-0000-0000-C000-000000000046}", "80004002"},
      {"IDocHostUIHandler2", "{3050F6D0-98B5-11CF-BB82-00AA00BDCE0B}", "80004002"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(h->fake.Command({"qi", "1", c.iid}), std::string("ok\thr=") + c.hr) << c.name;
}

TEST_F(SiteAnswers, HostFlagsAndDoubleClick) {
  // The flags are compared as one value, so adding or dropping a single flag in the host's answer
  // fails here.
  EXPECT_EQ(h->fake.Command({"host_info", "1"}), "ok\thr=0\tflags=40244000\tdblclk=0");
}

TEST_F(SiteAnswers, CommandsOfTheEngine) {
  // Script errors: keep running, no dialog; with or without an output.
  EXPECT_EQ(h->fake.Command({"exec", "1", "40", "1"}), "ok\thr=0\tout=11:true");
  EXPECT_EQ(h->fake.Command({"exec", "1", "40", "0"}), "ok\thr=0\tout=-");
  // The two refusals differ on purpose of the check: 42 must give E_NOINTERFACE, while 22 stands
  // for commands the site does not know and gives 80040100, OLECMDERR_E_NOTSUPPORTED.
  EXPECT_EQ(h->fake.Command({"exec", "1", "42", "0"}), "ok\thr=80004002\tout=-") << "find";
  EXPECT_EQ(h->fake.Command({"exec", "1", "22", "0"}), "ok\thr=80040100\tout=-") << "others";
  EXPECT_EQ(h->fake.Command({"query_status", "1", "45"}), "ok\thr=80040100");
  // Sync returns only after its ping is answered, so an empty list covers everything the commands
  // above could have sent.
  EXPECT_TRUE(h->Sync().empty()) << "none of them wrote a message";
}

// 80004001 is E_NOTIMPL, which leaves the engine to act as if there were no handler. ShowUI is the
// one call in the table answered with S_OK.
TEST_F(SiteAnswers, UiHandlerCallsLeaveTheEngineItsOwnBehaviour) {
  struct Case {
    const char* method;
    const char* hr;
  } cases[] = {
      {"ShowContextMenu", "80004001"},  // the engine's own menu
      {"ShowUI", "0"},
      {"HideUI", "80004001"},
      {"UpdateUI", "80004001"},
      {"EnableModeless", "80004001"},
      {"OnDocWindowActivate", "80004001"},
      {"OnFrameWindowActivate", "80004001"},
      {"ResizeBorder", "80004001"},
      {"TranslateAccelerator", "1"},  // S_FALSE: the engine handles the key
      {"GetOptionKeyPath", "1"},
      {"GetDropTarget", "80004001"},
      {"TranslateUrl", "80004001"},
      {"FilterDataObject", "80004001"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(h->fake.Command({"ui", "1", c.method}), std::string("ok\thr=") + c.hr) << c.method;
  // These two go through the message and help interface, not the UI handler; E_NOTIMPL leaves both
  // to the engine too.
  EXPECT_EQ(h->fake.Command({"show_ui", "1", "ShowMessage"}), "ok\thr=80004001");
  EXPECT_EQ(h->fake.Command({"show_ui", "1", "ShowHelp"}), "ok\thr=80004001");
}

TEST_F(SiteAnswers, WindowExternalIsAFreshShellUIHelperEachTime) {
  std::string first = h->fake.Command({"external", "1"});
  std::string second = h->fake.Command({"external", "1"});
  EXPECT_EQ(FakeBrowser::ReplyValue(first, "hr"), "0") << first;
  EXPECT_EQ(FakeBrowser::ReplyValue(first, "shelluihelper"), "1");
  EXPECT_EQ(FakeBrowser::ReplyValue(second, "shelluihelper"), "1");
  // Different pointers show that the second call did not hand back the first object.
  EXPECT_NE(FakeBrowser::ReplyValue(first, "ptr"), FakeBrowser::ReplyValue(second, "ptr"));
}

TEST_F(SiteAnswers, OnlyTheNewWindowManagerServiceIsOffered) {
  const char* manager = "{D2BC4C84-3F72-4A52-A604-7BCBF3982CBB}";
  // The same identifier is passed as service and as interface. The null field tells whether the
  // returned pointer is empty: 0 here, and 1 for the refused services below, as COM expects of a
  // failed call.
  EXPECT_EQ(h->fake.Command({"query_service", "1", manager, manager}), "ok\thr=0\tnull=0");
  // The security manager, the download manager: the engine's own behaviour.
  EXPECT_EQ(h->fake.Command({"query_service", "1", "{79EAC9EE-BAF9-11CE-8C82-00AA004BA90B}",
                             "{79EAC9EE-BAF9-11CE-8C82-00AA004BA90B}"}),
            "ok\thr=80004002\tnull=1");
  EXPECT_EQ(h->fake.Command({"query_service", "1", "{988934A4-064B-11D3-BB80-00104B35E7F9}",
                             "{988934A4-064B-11D3-BB80-00104B35E7F9}"}),
            "ok\thr=80004002\tnull=1");
}

}  // namespace
