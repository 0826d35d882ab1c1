#include "tests/fakes/browser_window/stand_in_client.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Handles cross the pipe as hexadecimal text: "1a2b" becomes handle 0x1a2b, and text that is no
// number becomes null.
HWND ParseHandle(const char* text) {
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(text, nullptr, 16)));
}

}  // namespace

std::wstring StandInBrowserPath() {
  wchar_t path[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"QUILLENT_STAND_IN_BROWSER", path, MAX_PATH)) return path;
  // The build tree's file, seen through Wine's drive for the root folder.
  std::string built = "Z:" QUILLENT_STAND_IN_BROWSER_EXE;
  std::wstring out(built.begin(), built.end());
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

StandInBrowser::~StandInBrowser() { Quit(); }

bool StandInBrowser::Start(const std::wstring& caption, int x, int y, int w, int h,
                           const std::wstring& options) {
  // Both ends of each pipe start out inheritable, then the parent's ends lose the flag. A child
  // that inherited the write end of its own input would hold it open and not see end of file.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE child_in = nullptr, child_out = nullptr;
  if (!::CreatePipe(&child_in, &to_child_, &sa, 0)) return false;
  if (!::CreatePipe(&from_child_, &child_out, &sa, 0)) return false;
  ::SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + StandInBrowserPath() + L"\" \"" + caption + L"\" " +
                         std::to_wstring(x) + L" " + std::to_wstring(y) + L" " + std::to_wstring(w) +
                         L" " + std::to_wstring(h) + L" " + options;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = child_out;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. The
  // child's pipe ends are closed here afterwards, so that reads fail once the child has gone.
  BOOL started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &si, &pi);
  ::CloseHandle(child_in);
  ::CloseHandle(child_out);
  if (!started) return false;
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  std::string line;
  if (!ReadLine(&line, 20000)) return false;
  char top[32], content[32], compositor[32];
  if (sscanf(line.c_str(), "ready %31s %31s %31s", top, content, compositor) != 3) return false;
  top_ = ParseHandle(top);
  content_ = ParseHandle(content);
  compositor_ = ParseHandle(compositor);
  return top_ != nullptr;
}

bool StandInBrowser::ReadLine(std::string* line, DWORD timeout_ms) {
  DWORD start = ::GetTickCount();
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    // Peeking first keeps ReadFile from blocking, which leaves the loop free to check the time
    // limit.
    DWORD available = 0;
    if (!::PeekNamedPipe(from_child_, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available) {
      char buffer[512];
      DWORD got = 0;
      if (!::ReadFile(from_child_, buffer, sizeof(buffer), &got, nullptr)) return false;
      pending_.append(buffer, got);
      continue;
    }
    if (::GetTickCount() - start > timeout_ms) return false;
    ::Sleep(5);
  }
}

std::vector<KeyMessage> StandInBrowser::Keys() {
  std::vector<KeyMessage> keys;
  DWORD written = 0;
  if (!to_child_ || !::WriteFile(to_child_, "keys\n", 5, &written, nullptr)) return keys;
  std::string line;
  if (!ReadLine(&line, 10000) || line.compare(0, 5, "keys ") != 0) return keys;
  const char* p = line.c_str() + 5;
  // Steps over the count. In "keys 1 100:41:1e0001:5f" p then stands before " 100", and %n tells
  // how far one record reached.
  strtoul(p, const_cast<char**>(&p), 10);
  unsigned message = 0;
  unsigned long wp = 0, lp = 0, time = 0;
  int used = 0;
  while (sscanf(p, " %x:%lx:%lx:%lx%n", &message, &wp, &lp, &time, &used) == 4) {
    keys.push_back({message, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp), static_cast<DWORD>(time)});
    p += used;
  }
  return keys;
}

std::string StandInBrowser::Command(const std::string& command, DWORD timeout_ms) {
  DWORD written = 0;
  std::string line = command + "\n";
  if (!to_child_ || !::WriteFile(to_child_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    return std::string();
  std::string answer;
  return ReadLine(&answer, timeout_ms) ? answer : std::string();
}

bool StandInBrowser::Hang(DWORD ms) { return Command("hang " + std::to_string(ms)) == "hanging"; }

bool StandInBrowser::DestroyTopWindow() { return Command("destroy") == "destroyed"; }

HWND StandInBrowser::ReplaceContent(const std::string& rect) {
  std::string answer = Command(rect.empty() ? "destroy_content" : "replace_content " + rect);
  // Any other answer, an empty one after a timeout included, leaves content_ null.
  content_ = answer.compare(0, 8, "content ") == 0 ? ParseHandle(answer.c_str() + 8) : nullptr;
  return content_;
}

bool StandInBrowser::Exit() {
  DWORD written = 0;
  if (!to_child_ || !::WriteFile(to_child_, "exit\n", 5, &written, nullptr)) return false;
  return process_ && ::WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
}

void StandInBrowser::Kill() {
  if (process_) ::TerminateProcess(process_, 1);
  Quit();
}

void StandInBrowser::Quit() {
  // Each handle is nulled once closed, so the destructor can run this again after Kill. Closing
  // the input before the wait also gives the child an end of file.
  if (to_child_) {
    DWORD written = 0;
    ::WriteFile(to_child_, "quit\n", 5, &written, nullptr);
    ::CloseHandle(to_child_);
    to_child_ = nullptr;
  }
  if (process_) {
    if (::WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) ::TerminateProcess(process_, 1);
    ::CloseHandle(process_);
    process_ = nullptr;
  }
  if (from_child_) {
    ::CloseHandle(from_child_);
    from_child_ = nullptr;
  }
}
