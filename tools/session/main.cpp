// Holds a native-messaging session with quillent.exe, as the browser does:
// starts it with an extension origin, sends requests, prints every message
// sent and received as readable JSON, closes the pipe and shows the exit
// code.
//   quillent_session QUILLENT_EXE [REQUEST_JSON...]
// Without requests it sends a ping, two version checks, an unknown action
// and a policy request.
#include <windows.h>

#include <cJSON.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/host_client/host_process.h"

namespace {

std::string Readable(const std::string& body) {
  cJSON* root = cJSON_Parse(body.c_str());
  if (!root) return body;
  char* text = cJSON_Print(root);
  std::string out = text ? text : body;
  cJSON_free(text);
  cJSON_Delete(root);
  return out;
}

std::string Narrow(const wchar_t* text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

void Print(const char* direction, const std::string& body) {
  std::printf("%s %s\n", direction, Readable(body).c_str());
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quillent_session QUILLENT_EXE [REQUEST_JSON...]\n");
    return 2;
  }
  std::vector<std::string> requests;
  for (int i = 2; i < argc; ++i) requests.push_back(Narrow(argv[i]));
  if (requests.empty()) {
    requests = {
        R"({"action":"host_ping","session_id":1})",
        R"({"action":"host_check_version","session_id":2,"version":"2.22.0.0"})",
        R"({"action":"host_check_version","session_id":3,"version":"2.23.0.0"})",
        R"({"action":"host_teleport","session_id":4})",
        R"({"action":"host_group_policies","session_id":5})",
    };
  }
  const wchar_t* origin = L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/";
  std::printf("starting %s %s\n", Narrow(argv[1]).c_str(), Narrow(origin).c_str());
  HostProcess host;
  if (!host.Start(argv[1], origin)) {
    std::fprintf(stderr, "could not start %s\n", Narrow(argv[1]).c_str());
    return 1;
  }
  for (const std::string& request : requests) {
    Print(">>", request);
    host.Send(request);
    std::string reply;
    // Requests without a reply (frame requests) show as silence.
    while (host.Receive(&reply, 1500)) Print("<<", reply);
  }
  std::printf("closing the pipe\n");
  host.CloseInput();
  DWORD code = 0;
  if (!host.Wait(20000, &code)) {
    std::printf("host did not end\n");
    return 1;
  }
  std::printf("host exited with code %lu\n", code);
  return 0;
}
