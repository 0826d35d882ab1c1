// A small HTTP server on 127.0.0.1 for the cookie tests: it answers every
// request with one canned response and then closes the connection. A client
// that sends nothing holds it for kReceiveTimeoutMs at most, and never past
// the server's destruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>

class LoopbackServer {
 public:
  // `response`: the whole response, status line, headers and body.
  explicit LoopbackServer(std::string response);
  ~LoopbackServer();
  bool ok() const { return port_ != 0; }
  unsigned short port() const { return port_; }
  std::wstring Url(const wchar_t* path) const;
  int served() const { return served_.load(); }
  int accepted() const { return accepted_.load(); }

  static constexpr int kReceiveTimeoutMs = 5000;

 private:
  void Serve();
  bool WaitForData(uintptr_t client);

  std::string response_;
  uintptr_t listener_ = ~uintptr_t{0};  // a SOCKET
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A response with these Set-Cookie header values, in order.
std::string ResponseWithCookies(const std::initializer_list<std::string>& cookies);
