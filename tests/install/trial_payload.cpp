// Programs sent as updates to see what a trial start makes of them; one
// source, one executable per behaviour (TRIAL_PAYLOAD):
//   box            never answers and shows a message box;
//   child          answers well, starts a child of its own file that never
//                  ends by itself, and ends with 1 when its input closes;
//   crash          answers well, then crashes once its input closes;
//   other_session  answers, but with another request's session number;
//   slow           a host that takes 3 s to answer.
// A host answers a ping with a client_common_response that carries the
// ping's session_id.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE g_in, g_out;

bool ReadExactly(void* to, DWORD size) {
  char* at = static_cast<char*>(to);
  while (size > 0) {
    DWORD got = 0;
    if (!::ReadFile(g_in, at, size, &got, nullptr) || got == 0) return false;
    at += got;
    size -= got;
  }
  return true;
}

// The ping's session number, -1 when none came.
int ReadPing() {
  uint32_t length = 0;
  if (!ReadExactly(&length, sizeof(length)) || length > 65536) return -1;
  std::string body(length, '\0');
  if (!ReadExactly(&body[0], length)) return -1;
  size_t at = body.find("\"session_id\":");
  return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + 13);
}

void Answer(int session_id) {
  const std::string body = "{\"action\":\"client_common_response\",\"session_id\":" + std::to_string(session_id) +
                           ",\"ret\":\"\",\"version\":\"9.9.9.9\"}";
  uint32_t length = static_cast<uint32_t>(body.size());
  std::string frame(reinterpret_cast<const char*>(&length), sizeof(length));
  frame += body;
  DWORD wrote = 0;
  ::WriteFile(g_out, frame.data(), static_cast<DWORD>(frame.size()), &wrote, nullptr);
}

// Until the input closes, as a host reads its requests.
void ReadToTheEnd() {
  char buffer[256];
  DWORD got = 0;
  while (::ReadFile(g_in, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
  }
}

void StartChild() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" /child";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (::CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
}

}  // namespace

int main() {
  if (std::wcsstr(::GetCommandLineW(), L"/child")) {
    ::Sleep(INFINITE);
    return 0;
  }
  g_in = ::GetStdHandle(STD_INPUT_HANDLE);
  g_out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const std::string mode = TRIAL_PAYLOAD;
  if (mode == "box") {
    ::MessageBoxW(nullptr, L"a trial that never answers", L"trial payload", MB_OK);
    return 0;
  }
  if (mode == "slow") ::Sleep(3000);
  int session = ReadPing();
  if (session < 0) return 2;
  Answer(mode == "other_session" ? session + 1 : session);
  if (mode == "child") StartChild();
  ReadToTheEnd();
  if (mode == "crash") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return 1;
}
