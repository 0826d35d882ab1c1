/*
 * Talks to the fake control as the client of a named pipe: the fields of a command are joined by
 * TAB into one message, and the reply message is split into lines and fields here. Connect has to
 * succeed before Command returns anything but an empty string. Reads and writes share Transfer,
 * which limits the wait and closes the pipe on a timeout, so later commands come back empty too.
 * Log fetches the whole record list, Records filters it and WaitForRecord polls it.
 */
#include "tests/fakes/webbrowser/fake_browser_client.h"

#include <cstdio>
#include <cwchar>

namespace {

// Empty fields are kept and there is at least one result: "a\t\tb" gives "a", "" and "b", and ""
// gives one empty string. CallingThreads relies on that when it reads the first line.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

}  // namespace

FakeBrowser::~FakeBrowser() {
  if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
  if (event_) ::CloseHandle(event_);
}

bool FakeBrowser::Transfer(bool write, void* buffer, DWORD size, DWORD* done, const std::string& what) {
  OVERLAPPED io = {};
  io.hEvent = event_;
  ::ResetEvent(event_);
  BOOL ok = write ? ::WriteFile(pipe_, buffer, size, nullptr, &io) : ::ReadFile(pipe_, buffer, size, nullptr, &io);
  DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  *done = 0;
  if (error == ERROR_IO_PENDING) {
    // The cancelled operation must be waited for before returning, because the system may still
    // use io and the buffer, which are on the stack.
    if (::WaitForSingleObject(event_, command_timeout_ms_) != WAIT_OBJECT_0) {
      ::CancelIo(pipe_);
      ::GetOverlappedResult(pipe_, &io, done, TRUE);
      std::fprintf(stderr, "fake control: no %s for \"%s\" within %lu ms (is the host's UI thread blocked?)\n",
                   write ? "room to write the command" : "reply", what.c_str(),
                   static_cast<unsigned long>(command_timeout_ms_));
      // A late reply would answer the next command: this pipe is done.
      ::CloseHandle(pipe_);
      pipe_ = INVALID_HANDLE_VALUE;
      ::SetLastError(ERROR_TIMEOUT);
      return false;
    }
  } else if (!ok && error != ERROR_MORE_DATA) {
    return false;
  }
  // A message longer than the buffer fails here with ERROR_MORE_DATA while done still counts the
  // bytes read. Command goes on reading then: 9000 bytes arrive as 4096, 4096 and 808.
  ok = ::GetOverlappedResult(pipe_, &io, done, FALSE);
  return ok != FALSE;
}

bool FakeBrowser::Connect(DWORD pid, DWORD timeout_ms) {
  wchar_t name[96];
  swprintf(name, 96, L"\\\\.\\pipe\\quillent-fake-webbrowser-%lu", pid);
  DWORD start = ::GetTickCount();
  for (;;) {
    pipe_ = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE) break;
    if (::GetTickCount() - start > timeout_ms) {
      std::fprintf(stderr, "fake control: no command pipe in host process %lu within %lu ms\n",
                   static_cast<unsigned long>(pid), static_cast<unsigned long>(timeout_ms));
      return false;
    }
    ::Sleep(50);
  }
  event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A client's handle opens in byte mode; without message mode a read would not show where a reply
  // ends.
  DWORD mode = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr);
  return true;
}

std::string FakeBrowser::Command(const std::vector<std::string>& fields) {
  if (pipe_ == INVALID_HANDLE_VALUE) return std::string();
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  DWORD written = 0;
  if (!Transfer(true, &line[0], static_cast<DWORD>(line.size()), &written, line)) return std::string();
  std::string reply;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    bool ok = Transfer(false, buffer, sizeof(buffer), &got, line);
    if (pipe_ == INVALID_HANDLE_VALUE) return std::string();
    reply.append(buffer, got);
    if (ok) return reply;
    if (::GetLastError() != ERROR_MORE_DATA) return std::string();
  }
}

std::vector<FakeRecord> FakeBrowser::Log() {
  std::vector<FakeRecord> out;
  std::vector<std::string> lines = Split(Command({"log"}), '\n');
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = Split(lines[i], '\t');
    if (f.size() < 3) continue;
    FakeRecord record;
    record.seq = atoi(f[0].c_str());
    record.inst = atoi(f[1].c_str());
    record.what = f[2];
    record.fields.assign(f.begin() + 3, f.end());
    out.push_back(record);
  }
  return out;
}

std::vector<FakeRecord> FakeBrowser::Records(int inst, const std::string& what) {
  std::vector<FakeRecord> out;
  for (const FakeRecord& r : Log())
    if ((inst == 0 || r.inst == inst) && r.what == what) out.push_back(r);
  return out;
}

bool FakeBrowser::WaitForRecord(int inst, const std::string& what, DWORD timeout_ms,
                                FakeRecord* found) {
  DWORD start = ::GetTickCount();
  for (;;) {
    // The whole log is fetched again each round, so a record made before the call counts too, and
    // the oldest match is returned.
    std::vector<FakeRecord> seen = Records(inst, what);
    if (!seen.empty()) {
      if (found) *found = seen.front();
      return true;
    }
    if (::GetTickCount() - start > timeout_ms) {
      std::fprintf(stderr, "fake control: no \"%s\" record of instance %d within %lu ms\n", what.c_str(), inst,
                   static_cast<unsigned long>(timeout_ms));
      return false;
    }
    ::Sleep(30);
  }
}

bool FakeBrowser::CallingThreads(std::map<int, DWORD>* threads, DWORD* ui_thread) {
  std::vector<std::string> lines = Split(Command({"threads"}), '\n');
  std::vector<std::string> head = Split(lines[0], '\t');
  if (head.size() < 2 || head[0] != "ok") return false;
  *ui_thread = static_cast<DWORD>(strtoul(head[1].c_str(), nullptr, 10));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = Split(lines[i], '\t');
    if (f.size() == 2) (*threads)[atoi(f[0].c_str())] = static_cast<DWORD>(strtoul(f[1].c_str(), nullptr, 10));
  }
  return true;
}

std::string FakeBrowser::ReplyValue(const std::string& reply, const std::string& name) {
  for (const std::string& field : Split(reply, '\t')) {
    // The '=' must follow the name directly, so "hr" does not match a field "hrx=1".
    if (field.size() > name.size() && field.compare(0, name.size(), name) == 0 &&
        field[name.size()] == '=')
      return field.substr(name.size() + 1);
  }
  return std::string();
}
