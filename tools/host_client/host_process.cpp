#include "tools/host_client/host_process.h"

#include <cJSON.h>

#include <pthread.h>

#include <cstdint>

HostProcess::~HostProcess() {
  CloseInput();
  if (process_) {
    if (::WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) ::TerminateProcess(process_, 99);
  }
  if (reader_.joinable()) {
    // The output can outlive the program: a process it started may hold the
    // pipe (under Wine, the desktop's explorer.exe that the program's first
    // window brought up). Give the reader a moment, then end its read.
    std::unique_lock<std::mutex> hold(lock_);
    bool ended = arrived_.wait_for(hold, std::chrono::seconds(5), [this] { return output_ended_; });
    hold.unlock();
    if (!ended) ::CancelSynchronousIo(pthread_gethandle(reader_.native_handle()));
    reader_.join();
  }
  if (from_child_) ::CloseHandle(from_child_);
  if (process_) ::CloseHandle(process_);
}

bool HostProcess::Start(const std::wstring& exe, const std::wstring& args) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE child_in = nullptr, child_out = nullptr;
  if (!::CreatePipe(&child_in, &to_child_, &sa, 0)) return false;
  if (!::CreatePipe(&from_child_, &child_out, &sa, 0)) return false;
  ::SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = child_out;
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  std::vector<wchar_t> buf(cmd.begin(), cmd.end());
  buf.push_back(0);
  BOOL ok = ::CreateProcessW(exe.c_str(), buf.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &si, &pi);
  ::CloseHandle(child_in);
  ::CloseHandle(child_out);
  if (!ok) return false;
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  reader_ = std::thread([this] { ReadOutput(); });
  return true;
}

bool HostProcess::SendRaw(const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    DWORD wrote = 0;
    if (!to_child_ || !::WriteFile(to_child_, at, static_cast<DWORD>(size), &wrote, nullptr))
      return false;
    at += wrote;
    size -= wrote;
  }
  return true;
}

bool HostProcess::Send(const std::string& body) {
  std::string frame(4, '\0');
  uint32_t length = static_cast<uint32_t>(body.size());
  memcpy(&frame[0], &length, 4);
  frame += body;
  return SendRaw(frame.data(), frame.size());
}

void HostProcess::ReadOutput() {
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from_child_, buf, sizeof(buf), &got, nullptr) || got == 0) break;
    std::lock_guard<std::mutex> hold(lock_);
    partial_.append(buf, got);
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
  if (frames_.empty()) return false;
  if (body) *body = frames_.front();
  frames_.pop_front();
  return true;
}

bool HostProcess::NothingWithin(DWORD timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return !frames_.empty(); });
  return frames_.empty();
}

void HostProcess::CloseInput() {
  if (to_child_) {
    ::CloseHandle(to_child_);
    to_child_ = nullptr;
  }
}

bool HostProcess::Wait(DWORD timeout_ms, DWORD* exit_code) {
  if (!process_ || ::WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return false;
  if (exit_code) ::GetExitCodeProcess(process_, exit_code);
  return true;
}

void HostProcess::Kill() {
  if (process_) ::TerminateProcess(process_, 99);
}

std::wstring QuillentExePath() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"QUILLENT_EXE", buf, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    std::wstring path(buf, n);
    // A Unix path from the test runner: Wine maps it through drive Z:.
    if (!path.empty() && path[0] == L'/') {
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
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
  if (cJSON_IsString(item)) {
    value = item->valuestring;
  } else if (cJSON_IsNumber(item)) {
    value = std::to_string(item->valueint);
  } else if (cJSON_IsBool(item)) {
    value = cJSON_IsTrue(item) ? "true" : "false";
  }
  cJSON_Delete(root);
  return value;
}
