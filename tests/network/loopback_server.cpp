/*
 * Serves one canned HTTP response to clients on a loopback port, one connection at a time on a
 * single background thread. The constructor has the socket listening before that thread starts;
 * the destructor signals stop, closes the listener and joins it.
 */
#include <winsock2.h>

#include "tests/network/loopback_server.h"

LoopbackServer::LoopbackServer(std::string response) : response_(std::move(response)) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then writes the real number back into
  // address for port_.
  address.sin_port = 0;
  int length = sizeof(address);
  SOCKET s = static_cast<SOCKET>(listener_);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(s, 8) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(s);
    listener_ = INVALID_SOCKET;
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, so Serve finds listener_ and port_ already set. An earlier return leaves port_
  // at 0, which ok() reports as failure.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  // Both steps must precede the join: the flag ends WaitForData after at most one 50 ms slice, and
  // closing the listener ends a blocked accept.
  stop_ = true;
  if (listener_ != INVALID_SOCKET) ::closesocket(static_cast<SOCKET>(listener_));
  if (thread_.joinable()) thread_.join();
  ::WSACleanup();
}

std::wstring LoopbackServer::Url(const wchar_t* path) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + path;
}

// Whether the client has sent something (or closed) within the receive
// limit; false at once when the server is going.
bool LoopbackServer::WaitForData(uintptr_t client) {
  constexpr int kSliceMs = 50;
  for (int waited = 0; waited < kReceiveTimeoutMs && !stop_; waited += kSliceMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(client), &readable);
    timeval slice = {0, kSliceMs * 1000};
    int ready = ::select(0, &readable, nullptr, nullptr, &slice);
    // 0 means the slice ran out, so the loop goes on; a closed connection also counts as readable,
    // and recv then returns 0.
    if (ready != 0) return ready > 0;
  }
  return false;
}

void LoopbackServer::Serve() {
  while (!stop_) {
    SOCKET client = ::accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    const DWORD timeout = kReceiveTimeoutMs;
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    ++accepted_;
    std::string request;
    char buffer[2048];
    // Searches all text so far, since the blank line may be split between reads. After a timeout
    // the response is still sent.
    while (request.find("\r\n\r\n") == std::string::npos && WaitForData(client)) {
      int n = ::recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    size_t sent = 0;
    while (sent < response_.size()) {
      int n = ::send(client, response_.data() + sent, static_cast<int>(response_.size() - sent), 0);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ++served_;
    ::shutdown(client, SD_SEND);
    ::closesocket(client);
  }
}

std::string ResponseWithCookies(const std::initializer_list<std::string>& cookies) {
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
  for (const std::string& cookie : cookies) response += "Set-Cookie: " + cookie + "\r\n";
  response += "Content-Length: 2\r\n\r\nok";
  return response;
}
