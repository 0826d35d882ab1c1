// The test side of the fake WebBrowser control's command pipe.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

struct FakeRecord {
  int seq = 0;
  int inst = 0;
  std::string what;
  std::vector<std::string> fields;
  std::string Field(size_t i) const { return i < fields.size() ? fields[i] : std::string(); }
};

class FakeBrowser {
 public:
  FakeBrowser() = default;
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  // Connects to the fake inside the host process `pid`; waits until the
  // host has created its first control or the time is up.
  bool Connect(DWORD pid, DWORD timeout_ms = 20000);
  // One command; the reply text ("ok..." or "error..."), "" when the pipe
  // failed or no reply came within the command time (said on stderr; the
  // connection is then closed).
  std::string Command(const std::vector<std::string>& fields);
  void SetCommandTimeout(DWORD timeout_ms) { command_timeout_ms_ = timeout_ms; }
  // Every record so far.
  std::vector<FakeRecord> Log();
  // Waits for a record of an instance (0: any) with that name; true when seen.
  bool WaitForRecord(int inst, const std::string& what, DWORD timeout_ms, FakeRecord* found = nullptr);
  // Records of one instance (0: any) with that name.
  std::vector<FakeRecord> Records(int inst, const std::string& what);

  // The thread that made each record so far, by sequence number, and the
  // host's UI thread (the one that created the first control); false when
  // the fake could not be asked.
  bool CallingThreads(std::map<int, DWORD>* threads, DWORD* ui_thread);

  // A field "name=value" of a reply, "" when absent.
  static std::string ReplyValue(const std::string& reply, const std::string& name);

 private:
  // One overlapped read or write of the pipe, waited for at most the command
  // time.
  bool Transfer(bool write, void* buffer, DWORD size, DWORD* done, const std::string& what);

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  DWORD command_timeout_ms_ = 30000;
};
