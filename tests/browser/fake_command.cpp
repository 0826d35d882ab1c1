// One command to the fake WebBrowser control inside a running host, for the
// browser tests: fake_command.exe <host process id> <field>... prints the
// fake's reply and ends with 0, or says why there is none and ends with 1.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/fakes/webbrowser/fake_browser_client.h"

namespace {

std::string Utf8(const wchar_t* text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fake_command <host process id> <field>...\n");
    return 2;
  }
  FakeBrowser fake;
  if (!fake.Connect(wcstoul(argv[1], nullptr, 10), 10000)) return 1;
  std::vector<std::string> fields;
  for (int i = 2; i < argc; ++i) fields.push_back(Utf8(argv[i]));
  std::string reply = fake.Command(fields);
  if (reply.empty()) {
    std::fprintf(stderr, "fake control: no reply to \"%s\"\n", fields[0].c_str());
    return 1;
  }
  std::fwrite(reply.data(), 1, reply.size(), stdout);
  return 0;
}
