// The records that host requests are turned into.
#pragma once

#include <string>

struct CreateParams {
  std::string port;
  std::string url;
  std::string cookie;
  std::string title;
  int session_id = -1;
  int width = 0;
  int height = 0;
  bool banner = true;
  bool f12 = true;
};

struct AttachParams {
  std::wstring title;
  int width = 0;
  int height = 0;
  int frame_id = -1;
};

struct NavigateParams {
  int frame_id = -1;
  std::wstring url;
  std::wstring cookie;
};

struct PingParams {
  int frame_id = -1;
  int session_id = -1;
  std::string cmd;
  std::string value;
};

struct CheckVersionParams {
  int frame_id = -1;
  int session_id = -1;
  std::string version;
};

struct UpdateParams {
  int frame_id = -1;
  int session_id = -1;
  // The Base64 text where the request holds it, NUL-terminated, without a
  // copy: valid until OnHostUpdate returns. Its length is not taken here: a
  // text already decoded as it came need not be gone over again.
  const char* file_content = "";
  std::string version;
  std::string md5;
};

// A window that a page asked to open (url and features as the engine gave
// them) and the frame made for it.
struct NewWindowInfo {
  std::wstring url;
  std::wstring features;
  bool popup = false;
  int new_frame_id = -1;
};
