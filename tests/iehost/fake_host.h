// quillent.exe driven over its pipe like the browser does, with the fake
// WebBrowser control inside reporting what the host did.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"

struct CreateRequest {
  int session_id = 7;
  int width = 400;
  int height = 300;
  std::string url = "http://example.test/start";
  std::string cookie;
  std::string port = "port-1";
  bool banner = false;
  bool f12 = true;
};

std::string HostCreateJson(const CreateRequest& request);
std::string JsonQuote(const std::string& text);

class FakeHost {
 public:
  ~FakeHost();
  // Starts the host, connects to its fake; false when either failed.
  bool Start();
  // host_create and its reply; the new frame identifier, -1 on failure.
  int Create(const CreateRequest& request = CreateRequest());
  bool Send(const std::string& json) { return host.Send(json); }
  // The next message; "" when none came in time.
  std::string Next(DWORD timeout_ms = 10000);
  // The next message whose action is `action`, skipping others (kept in
  // `skipped`); "" when none came in time.
  std::string NextAction(const std::string& action, std::vector<std::string>* skipped = nullptr,
                         DWORD timeout_ms = 10000);
  // Sends a ping and waits for its reply: everything the host did for
  // earlier requests has happened (the reader handles requests in order).
  // Messages before the reply are returned.
  std::vector<std::string> Sync();
  // host_close for every frame given, then waits for the process to end.
  bool CloseAll(const std::vector<int>& frames, DWORD* exit_code = nullptr);

  HostProcess host;
  FakeBrowser fake;

 private:
  int ping_session_ = 90000;
  bool connected_ = false;
};

// Waits until the fake holds at least `count` records of that kind.
bool WaitForCount(FakeBrowser* fake, int inst, const std::string& what, size_t count,
                  DWORD timeout_ms = 10000);

// The value of a string or number member of a formatted body.
std::string Member(const std::string& body, const char* name);
