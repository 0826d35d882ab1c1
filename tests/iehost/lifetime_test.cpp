// How long the host's objects live: what the engine keeps of a closed frame,
// the running lock of a control, and the frames that closing the pipe ends.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/iehost/fake_host.h"

namespace {

constexpr const char* kCloseCommand = "45";  // OLECMDID_CLOSE, the page's window.close()

std::string Close(int frame) {
  return "{\"action\":\"host_close\",\"frame_id\":" + std::to_string(frame) + ",\"session_id\":1}";
}

// Sets an environment variable for the processes started while it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[256];
    DWORD n = ::GetEnvironmentVariableW(name, old, 256);
    had_ = n > 0 && n < 256;
    if (had_) old_.assign(old, n);
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnvironment() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

TEST(Lifetime, WhatTheEngineKeepsOfAClosedFrameNoLongerReachesTheFrame) {
  FakeHost h;
  {
    // Wine's heap leaves freed blocks as they were, so a use of the closed
    // frame's memory would pass unseen; with heap checking it is filled and
    // such a use faults, as it may on Windows.
    ScopedEnvironment heap_checks(L"WINEDEBUG", L"-all,warn+heap");
    ASSERT_TRUE(h.Start());
  }
  ASSERT_EQ(h.Create(), 1);
  CreateRequest second;
  second.session_id = 8;
  ASSERT_EQ(h.Create(second), 2);
  h.fake.Command({"set", "1", "location", "http://example.test/one"});
  ASSERT_EQ(h.fake.Command({"keep", "1"}), "ok\tcommands=1\tmanager=1");

  h.Send(Close(1));
  h.Sync();
  ASSERT_TRUE(WaitForCount(&h.fake, 1, "released", 1)) << "frame 1's control was not released";

  // The engine still calls what it kept: both answer as objects without a view.
  EXPECT_EQ(h.fake.Command({"kept_exec", "1", kCloseCommand}), "ok\thr=80040100");
  EXPECT_EQ(h.fake.Command({"kept_evaluate", "1", "http://example.test/popup"}), "ok\thr=0");
  EXPECT_EQ(h.Sync(), std::vector<std::string>()) << "nothing is sent for the closed frame";

  h.Send(R"({"action":"host_navigate","frame_id":2,"url":"http://example.test/two","cookie":""})");
  h.Sync();
  EXPECT_TRUE(WaitForCount(&h.fake, 2, "navigate", 2)) << "frame 2 goes on working";
  DWORD code = 0;
  EXPECT_TRUE(h.CloseAll({2}, &code));
  EXPECT_EQ(code, 1u);
}

TEST(Lifetime, TheControlsRunningLockIsUndoneWhenItLeavesItsFrame) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Create(), 1);
  CreateRequest second;
  second.session_id = 8;
  ASSERT_EQ(h.Create(second), 2);
  h.Send(Close(1));
  h.Sync();
  ASSERT_TRUE(WaitForCount(&h.fake, 1, "released", 1)) << "frame 1's control was not released";
  std::vector<std::string> order;
  for (const FakeRecord& r : h.fake.Log()) {
    if (r.inst != 1) continue;
    if (r.what == "lock_running") order.push_back("lock_running " + r.Field(0));
    if (r.what == "do_verb" || r.what == "inplace_deactivate" || r.what == "released") order.push_back(r.what);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"lock_running 1", "do_verb", "inplace_deactivate", "lock_running 0",
                                             "released"}))
      << "locked once while active, unlocked at deactivation, before the release";
  EXPECT_TRUE(h.CloseAll({2}));
}

// Each frame's control with its records written to a file, so that they can
// be read after the host has ended.
class RecordFile {
 public:
  RecordFile() {
    wchar_t dir[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    path_ = std::wstring(dir) + L"quillent-fake-records-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    ::DeleteFileW(path_.c_str());
  }
  ~RecordFile() { ::DeleteFileW(path_.c_str()); }
  std::string Utf8Path() const {
    std::string out;
    for (wchar_t c : path_) out.push_back(static_cast<char>(c));
    return out;
  }
  // The records of one kind in file order: (instance, first field).
  std::vector<std::pair<int, std::string>> Lines(const std::string& what) const {
    std::vector<std::pair<int, std::string>> out;
    std::ifstream in(Utf8Path());
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      std::string field;
      while (std::getline(fields, field, '\t')) f.push_back(field);
      if (f.size() >= 3 && f[2] == what) out.emplace_back(atoi(f[1].c_str()), f.size() > 3 ? f[3] : "");
    }
    return out;
  }

 private:
  std::wstring path_;
};

TEST(Lifetime, ClosingThePipeClosesEveryFrameLowestIdentifierFirst) {
  RecordFile records;
  FakeHost h;
  ASSERT_TRUE(h.Start());
  for (int frame = 1; frame <= 3; ++frame) {
    CreateRequest request;
    request.session_id = 20 + frame;
    ASSERT_EQ(h.Create(request), frame);
  }
  ASSERT_EQ(h.fake.Command({"record_file", records.Utf8Path()}), "ok");
  h.host.CloseInput();
  DWORD code = 0;
  ASSERT_TRUE(h.host.Wait(20000, &code)) << "the host did not end after its input closed";
  EXPECT_EQ(code, 1u);
  using Lines = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(records.Lines("released"), (Lines{{1, ""}, {2, ""}, {3, ""}}))
      << "each frame's control released, in identifier order";
}

}  // namespace
