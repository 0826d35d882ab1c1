/*
 * Drives the host process from the test side: requests go out as JSON text, and every reading
 * method takes its messages from the same stream. Start has to come first, then Create, which also
 * connects to the fake control once the host has replied. NextAction and Sync consume messages
 * while looking for their own, so what they pass over can be had only from the list they fill.
 */
#include "tests/iehost/fake_host.h"

#include <cstdio>

// Escapes the quote, the backslash and the newline and copies other characters as they are, so the
// text must hold no further control characters if the result is to be valid JSON.
std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string HostCreateJson(const CreateRequest& r) {
  return "{\"action\":\"host_create\",\"width\":" + std::to_string(r.width) +
         ",\"height\":" + std::to_string(r.height) + ",\"port\":" + JsonQuote(r.port) +
         ",\"session_id\":" + std::to_string(r.session_id) + ",\"title\":\"t\",\"url\":" +
         JsonQuote(r.url) + ",\"cookie\":" + JsonQuote(r.cookie) +
         ",\"banner\":" + (r.banner ? "true" : "false") + ",\"f12\":" + (r.f12 ? "true" : "false") +
         "}";
}

// Only the outer quotes go; escapes inside stay as sent. A number and a quoted string thus compare
// alike: 7 and "7" both give 7.
std::string Member(const std::string& body, const char* name) {
  std::string value = JsonMember(body, name);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

FakeHost::~FakeHost() {
  if (host.process()) {
    host.CloseInput();
    DWORD code = 0;
    if (!host.Wait(15000, &code)) {
      std::fprintf(stderr, "FakeHost: the host did not end within 15000 ms of its input closing; killed\n");
      host.Kill();
    }
  }
}

bool FakeHost::Start() { return host.Start(QuillentExePath(), L"chrome-extension://abc/"); }

int FakeHost::Create(const CreateRequest& request) {
  if (!host.Send(HostCreateJson(request))) return -1;
  std::string reply = NextAction("client_common_response");
  // NextAction stops at the first common response whatever its session, so an unread reply to an
  // earlier request makes this return -1.
  if (reply.empty() || Member(reply, "session_id") != std::to_string(request.session_id)) return -1;
  // Tried only after a reply, when the host is known to be running. A failed connection is tried
  // again at the next Create.
  if (!connected_) connected_ = fake.Connect(host.pid(), 20000);
  return atoi(Member(reply, "ret").c_str());
}

std::string FakeHost::Next(DWORD timeout_ms) {
  std::string body;
  return host.Receive(&body, timeout_ms) ? body : std::string();
}

std::string FakeHost::NextAction(const std::string& action, std::vector<std::string>* skipped,
                                 DWORD timeout_ms) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    DWORD spent = ::GetTickCount() - start;
    // The comparison keeps the unsigned subtraction from wrapping: with a limit of 10000, 9990 ms
    // spent leaves a wait of 10, while 10005 gives up without receiving.
    std::string body = spent < timeout_ms ? Next(timeout_ms - spent) : std::string();
    if (body.empty()) {
      std::fprintf(stderr, "FakeHost: no %s from the host within %lu ms\n", action.c_str(),
                   static_cast<unsigned long>(timeout_ms));
      return body;
    }
    if (Member(body, "action") == action) return body;
    if (skipped) skipped->push_back(body);
  }
}

std::vector<std::string> FakeHost::Sync() {
  // Ping sessions start at 90001, far from the small numbers the tests give their frames, so a
  // ping's reply is not mistaken for another answer.
  int session = ++ping_session_;
  host.Send("{\"action\":\"host_ping\",\"session_id\":" + std::to_string(session) + "}");
  std::vector<std::string> before;
  const DWORD start = ::GetTickCount();
  constexpr DWORD kTimeoutMs = 10000;
  for (;;) {
    DWORD spent = ::GetTickCount() - start;
    std::string body = spent < kTimeoutMs ? Next(kTimeoutMs - spent) : std::string();
    if (body.empty()) {
      std::fprintf(stderr, "FakeHost: no reply to ping %d within %lu ms\n", session,
                   static_cast<unsigned long>(kTimeoutMs));
      break;
    }
    if (Member(body, "action") == "client_common_response" &&
        Member(body, "session_id") == std::to_string(session))
      break;
    before.push_back(body);
  }
  return before;
}

// The process ends with its last frame, so the list must name every frame still open or the wait
// runs out.
bool FakeHost::CloseAll(const std::vector<int>& frames, DWORD* exit_code) {
  for (int id : frames)
    host.Send("{\"action\":\"host_close\",\"frame_id\":" + std::to_string(id) +
              ",\"session_id\":1}");
  DWORD code = 0;
  bool ended = host.Wait(20000, &code);
  if (!ended) std::fprintf(stderr, "FakeHost: the host did not end within 20000 ms of closing its frames\n");
  if (exit_code) *exit_code = code;
  return ended;
}

bool WaitForCount(FakeBrowser* fake, int inst, const std::string& what, size_t count,
                  DWORD timeout_ms) {
  DWORD start = ::GetTickCount();
  while (fake->Records(inst, what).size() < count) {
    if (::GetTickCount() - start > timeout_ms) {
      std::fprintf(stderr, "FakeHost: fewer than %u \"%s\" records of instance %d within %lu ms\n",
                   static_cast<unsigned>(count), what.c_str(), inst, static_cast<unsigned long>(timeout_ms));
      return false;
    }
    ::Sleep(30);
  }
  return true;
}
