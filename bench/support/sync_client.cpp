/*
 * Runs a child process over two anonymous pipes and exchanges length-prefixed messages with it by
 * blocking calls. Start connects the pipes, then gives their parent ends to FramedPipe and the
 * process to Watchdog. Each SyncHost call marks its beginning and end for the watchdog's thread,
 * which terminates the child if the call overruns. Stop closes the pipes before it waits for the
 * child.
 */
#include "bench/support/sync_client.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool WriteAll(HANDLE out, const void* data, DWORD size) {
  const char* at = static_cast<const char*>(data);
  while (size) {
    DWORD wrote = 0;
    // A write may take only part of the data, hence the loop. A count of zero is a failure, since
    // going on would spin forever.
    if (!::WriteFile(out, at, size, &wrote, nullptr) || !wrote) return false;
    at += wrote;
    size -= wrote;
  }
  return true;
}

bool ReadAll(HANDLE in, void* data, DWORD size) {
  char* at = static_cast<char*>(data);
  while (size) {
    DWORD got = 0;
    // A pipe read returns what is there, perhaps less than asked. A closed other end fails here,
    // even in the middle of a frame.
    if (!::ReadFile(in, at, size, &got, nullptr) || !got) return false;
    at += got;
    size -= got;
  }
  return true;
}

}  // namespace

bool FramedPipe::Send(const std::string& body) {
  // One write for the length and the body, as a browser sends a message.
  std::string frame(4 + body.size(), '\0');
  // The prefix is in native byte order and does not count itself: a 5-byte body makes a 9-byte
  // frame starting 05 00 00 00.
  uint32_t length = static_cast<uint32_t>(body.size());
  frame.replace(0, 4, reinterpret_cast<const char*>(&length), 4);
  frame.replace(4, body.size(), body);
  return WriteAll(write_, frame.data(), static_cast<DWORD>(frame.size()));
}

bool FramedPipe::Receive(std::string* body) {
  uint32_t length = 0;
  // The 64 MiB limit is checked before the resize, so a garbled length cannot ask for gigabytes.
  // After a failure the stream is no longer at a frame boundary.
  if (!ReadAll(read_, &length, 4) || length > (1u << 26)) return false;
  body->resize(length);
  return length == 0 || ReadAll(read_, &(*body)[0], length);
}

Watchdog::~Watchdog() {
  // Set before the join, so the thread wakes at once. Without Watch there is neither event nor
  // thread.
  if (stop_.valid()) ::SetEvent(stop_.get());
  if (thread_.joinable()) thread_.join();
}

// Call once per object: assigning to a thread that is still joinable ends the program. The process
// handle is borrowed and must stay open while calls are bracketed.
void Watchdog::Watch(HANDLE process, DWORD bound_ms) {
  process_ = process;
  bound_ms_ = bound_ms;
  stop_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread_ = std::thread([this] {
    while (::WaitForSingleObject(stop_.get(), 250) == WAIT_TIMEOUT) {
      // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to 0x100 is
      // 0x200, 512 ms. The 250 ms poll means a call can overrun its bound by about that much.
      if (busy_ && ::GetTickCount() - started_ > bound_ms_) {
        std::fprintf(stderr, "no answer within %lu ms: ending the host\n", static_cast<unsigned long>(bound_ms_));
        // Set before the kill, so that fired() is already true when the blocked call returns.
        fired_ = 1;
        ::TerminateProcess(process_, 99);
        return;
      }
    }
  });
}

SyncHost::~SyncHost() { Stop(); }

bool SyncHost::Start(const std::wstring& exe, const std::wstring& args, DWORD bound_ms) {
  // Both pipes start out inheritable, then the parent's ends lose the flag. A child holding its
  // own copy of to_child would never see its input end when Stop closes ours.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
  if (!::CreatePipe(&child_in, &to_child, &sa, 1 << 16)) return false;
  if (!::CreatePipe(&from_child, &child_out, &sa, 1 << 16)) {
    ::CloseHandle(child_in);
    ::CloseHandle(to_child);
    return false;
  }
  ::SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  to_child_.Reset(to_child);
  from_child_.Reset(from_child);
  // The parent's copies of the child's ends go when Start returns. While child_out stayed open
  // here, a read would not fail after the child's death.
  ScopedHandle in(child_in), out(child_out);

  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = child_out;
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  // CreateProcessW may write to the command line, so it gets a mutable, null-terminated copy.
  std::vector<wchar_t> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  process_.Reset(pi.hProcess);
  pid_ = pi.dwProcessId;
  pipe_.Reset(from_child_.get(), to_child_.get());
  watchdog_.Watch(process_.get(), bound_ms);
  return true;
}

bool SyncHost::Send(const std::string& body) {
  watchdog_.Begin();
  bool ok = pipe_.Send(body);
  watchdog_.End();
  return ok;
}

bool SyncHost::Receive(std::string* body) {
  watchdog_.Begin();
  bool ok = pipe_.Receive(body);
  watchdog_.End();
  return ok;
}

bool SyncHost::Call(const std::string& request, std::string* reply) {
  // One bracket around both halves: the bound covers sending and waiting together, whereas
  // separate Send and Receive calls get a full bound each.
  watchdog_.Begin();
  bool ok = pipe_.Call(request, reply);
  watchdog_.End();
  return ok;
}

void SyncHost::Stop() {
  // Makes a second Stop, or one after a failed Start, do nothing.
  if (!process_.valid()) return;
  // Every answer asked for has been read; whatever it writes now meets a
  // closed pipe.
  to_child_.Reset(nullptr);
  from_child_.Reset(nullptr);
  if (::WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) ::TerminateProcess(process_.get(), 99);
  ::WaitForSingleObject(process_.get(), 5000);
  process_.Reset(nullptr);
}
