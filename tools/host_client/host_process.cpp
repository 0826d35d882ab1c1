/*
 * Runs a child program over two named pipes and cuts its output into length-prefixed frames. Start
 * launches the program and then a reader thread, which collects bytes in partial_, moves whole
 * frames to frames_ and signals arrived_; the receiving methods wait on that condition under
 * lock_. Writes run on the caller's thread with a time limit. The destructor depends on its order:
 * input closed, process ended, output drained, reader joined, and only then the handles closed.
 */
#include "tools/host_client/host_process.h"

#include <cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

// How long a write may wait for the program to read, and how long the
// output may go on after the program has ended.
constexpr DWORD kWriteTimeoutMs = 30000;
constexpr DWORD kDrainTimeoutMs = 5000;

// A pipe whose end for the program is an ordinary inheritable handle and
// whose own end is overlapped, so that no read or write of ours waits
// without a bound.
bool MakePipe(bool to_program, HANDLE* own, HANDLE* program_end) {
  // The process id and an atomic counter keep the names of pipes made at the same time apart.
  static LONG serial = 0;
  wchar_t name[128];
  swprintf(name, 128, L"\\\\.\\pipe\\quillent-host-client-%lu-%ld", ::GetCurrentProcessId(),
           ::InterlockedIncrement(&serial));
  DWORD access = (to_program ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                 FILE_FLAG_FIRST_PIPE_INSTANCE;
  *own = ::CreateNamedPipeW(name, access, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
  if (*own == INVALID_HANDLE_VALUE) {
    *own = nullptr;
    return false;
  }
  // Only this end is inheritable. If the program also inherited our end of its input, closing ours
  // would not give it an end of file.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  *program_end = ::CreateFileW(name, to_program ? GENERIC_READ : GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr);
  if (*program_end == INVALID_HANDLE_VALUE) {
    ::CloseHandle(*own);
    *own = *program_end = nullptr;
    return false;
  }
  return true;
}

}  // namespace

HostProcess::~HostProcess() {
  CloseInput();
  if (process_) {
    if (::WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) ::TerminateProcess(process_, 99);
  }
  // The output ends with the program, unless something it started still
  // holds it: read what is left for a while, then stop reading.
  if (reader_.joinable() && !OutputLeft(kDrainTimeoutMs, nullptr)) {
    std::fprintf(stderr, "host_client: the program's output did not end within %lu ms of its end\n",
                 static_cast<unsigned long>(kDrainTimeoutMs));
  }
  // Wakes a read still waiting in ReadSome; without it the join could block for good. The reader
  // uses both handles closed below, so they must outlive it.
  if (stop_reading_) ::SetEvent(stop_reading_);
  if (reader_.joinable()) reader_.join();
  if (from_child_) ::CloseHandle(from_child_);
  if (stop_reading_) ::CloseHandle(stop_reading_);
  if (process_) ::CloseHandle(process_);
}

bool HostProcess::Start(const std::wstring& exe, const std::wstring& args) {
  HANDLE child_in = nullptr, child_out = nullptr;
  if (!MakePipe(true, &to_child_, &child_in)) return false;
  if (!MakePipe(false, &from_child_, &child_out)) {
    ::CloseHandle(child_in);
    return false;
  }
  // Manual reset: once set it stays set, so a later read that has to wait is stopped too.
  stop_reading_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = child_out;
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  // CreateProcessW may write into the command line, so it gets a mutable, terminated copy.
  std::vector<wchar_t> buf(cmd.begin(), cmd.end());
  buf.push_back(0);
  BOOL ok = ::CreateProcessW(exe.c_str(), buf.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &si, &pi);
  ::CloseHandle(child_in);
  ::CloseHandle(child_out);
  // Our copies of the program's ends are closed by now in either case. With child_out still open
  // here, the reader would not see the output end.
  if (!ok) return false;
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  reader_ = std::thread([this] { ReadOutput(); });
  return true;
}

bool HostProcess::SendRaw(const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool ok = done != nullptr;
  while (ok && size > 0) {
    OVERLAPPED io = {};
    io.hEvent = done;
    ::ResetEvent(done);
    DWORD wrote = 0;
    if (!to_child_ || (!::WriteFile(to_child_, at, static_cast<DWORD>(size), nullptr, &io) &&
                       ::GetLastError() != ERROR_IO_PENDING)) {
      ok = false;
      break;
    }
    // The limit covers one write, not the whole request. After a cancel, the result is awaited
    // because the system may use io, a local, until the write has settled.
    if (::WaitForSingleObject(done, kWriteTimeoutMs) != WAIT_OBJECT_0) {
      ::CancelIo(to_child_);
      ::GetOverlappedResult(to_child_, &io, &wrote, TRUE);
      std::fprintf(stderr, "host_client: the program read nothing of a request for %lu ms\n",
                   static_cast<unsigned long>(kWriteTimeoutMs));
      ok = false;
      break;
    }
    if (!::GetOverlappedResult(to_child_, &io, &wrote, FALSE)) {
      ok = false;
      break;
    }
    at += wrote;
    size -= wrote;
  }
  if (done) ::CloseHandle(done);
  return ok;
}

bool HostProcess::Send(const std::string& body) {
  std::string frame(4, '\0');
  uint32_t length = static_cast<uint32_t>(body.size());
  // The length goes out in the machine's byte order, little-endian on Windows: a 5-byte body
  // starts with 05 00 00 00.
  memcpy(&frame[0], &length, 4);
  frame += body;
  return SendRaw(frame.data(), frame.size());
}

bool HostProcess::ReadSome(char* buffer, DWORD size, DWORD* got) {
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done) return false;
  OVERLAPPED io = {};
  io.hEvent = done;
  bool ok = ::ReadFile(from_child_, buffer, size, nullptr, &io) || ::GetLastError() == ERROR_IO_PENDING;
  if (ok) {
    // The lowest signalled index is reported, so data that has arrived wins over a stop request.
    // On a stop, the blocking result call below keeps buffer and io alive until the cancelled read
    // has settled.
    HANDLE events[2] = {done, stop_reading_};
    if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) ::CancelIo(from_child_);
    ok = ::GetOverlappedResult(from_child_, &io, got, TRUE) != FALSE;
  }
  ::CloseHandle(done);
  return ok;
}

void HostProcess::ReadOutput() {
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadSome(buf, sizeof(buf), &got) || got == 0) break;
    // Taken after the read, so callers are not locked out while the reader waits for data.
    std::lock_guard<std::mutex> hold(lock_);
    partial_.append(buf, got);
    // One read may hold several frames or a part of one. With 02 00 00 00 'h' 'i' 03 00, "hi" is
    // queued and the last two bytes stay for the next read.
    while (partial_.size() >= 4) {
      uint32_t length;
      memcpy(&length, partial_.data(), 4);
      if (partial_.size() < 4 + static_cast<size_t>(length)) break;
      frames_.push_back(partial_.substr(4, length));
      partial_.erase(0, 4 + static_cast<size_t>(length));
    }
    arrived_.notify_all();
  }
  std::lock_guard<std::mutex> hold(lock_);
  output_ended_ = true;
  arrived_.notify_all();
}

bool HostProcess::Receive(std::string* body, DWORD timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                    [this] { return !frames_.empty() || output_ended_; });
  // Frames queued before the output ended are still handed out. A null body drops the frame.
  if (frames_.empty()) return false;
  if (body) *body = frames_.front();
  frames_.pop_front();
  return true;
}

bool HostProcess::OutputLeft(DWORD timeout_ms, std::string* rest) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return output_ended_; }))
    return false;
  if (rest) *rest = partial_;
  return true;
}

bool HostProcess::NothingWithin(DWORD timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // The end of the output does not cut this wait short. A frame that comes stays queued for
  // Receive.
  arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return !frames_.empty(); });
  return frames_.empty();
}

void HostProcess::CloseInput() {
  if (to_child_) {
    ::CloseHandle(to_child_);
    // Null makes a second call, such as the destructor's, do nothing and makes later sends fail.
    to_child_ = nullptr;
  }
}

bool HostProcess::Wait(DWORD timeout_ms, DWORD* exit_code) {
  if (!process_ || ::WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return false;
  if (exit_code) ::GetExitCodeProcess(process_, exit_code);
  return true;
}

void HostProcess::Kill() {
  // Does not wait for the end; process_ stays open, so Wait can follow.
  if (process_) ::TerminateProcess(process_, 99);
}

std::wstring QuillentExePath() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"QUILLENT_EXE", buf, MAX_PATH);
  // Zero means unset or empty, and MAX_PATH or more means the value did not fit; both fall back to
  // this program's folder.
  if (n > 0 && n < MAX_PATH) {
    std::wstring path(buf, n);
    // A Unix path from the test runner: Wine maps it through drive Z:.
    if (!path.empty() && path[0] == L'/') {
      // For example, /opt/q.exe becomes Z:\opt\q.exe.
      for (auto& c : path) if (c == L'/') c = L'\\';
      path = L"Z:" + path;
    }
    return path;
  }
  n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring self(buf, n);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"quillent.exe";
}

std::string JsonMember(const std::string& body, const char* name) {
  cJSON* root = cJSON_Parse(body.c_str());
  std::string value;
  // cJSON accepts a null root here and a null item below, so a body that does not parse gives "",
  // as do null, object and array members.
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
  if (cJSON_IsString(item)) {
    value = item->valuestring;
  } else if (cJSON_IsNumber(item)) {
    // valueint is an int, so a fraction is cut off: 2.9 gives "2".
    value = std::to_string(item->valueint);
  } else if (cJSON_IsBool(item)) {
    value = cJSON_IsTrue(item) ? "true" : "false";
  }
  cJSON_Delete(root);
  return value;
}
