// Builders of every client message: the JSON body, members in the order the
// extension expects, printed by cJSON's formatted printer.
#pragma once

#include <cstddef>
#include <string>

#include "channel/request_records.h"

// The host's version, sent in every common response.
extern const char HOST_VERSION[];

// The browser closes the whole connection on a message over 1 MiB.
constexpr size_t kMaxOutgoingMessage = 1024 * 1024;
// The "ret" of a reply whose own text would make it too large to send.
extern const char kTooLargeReply[];

// Every builder gives "" when the message cannot be made (no memory).
// A reply too large to send becomes the reply "too_large" to the same
// session.
std::string BuildCommonResponse(int session_id, const std::string& ret);
std::string BuildCookieSync(const std::string& url, const std::string& values, bool http_only,
                            int frame_id);
std::string BuildNewWindow(const NewWindowInfo& info, const std::string& cookie, int frame_id,
                           const std::string& port);
// The events below that carry a title or URL shorten it, at a character
// boundary, so that the message fits the limit.
std::string BuildNewTab(const wchar_t* url, int frame_id, const std::string& port, bool force_ie);
std::string BuildBeforeNavigate(bool main_frame, const wchar_t* url, int frame_id);
std::string BuildBack(int frame_id);
std::string BuildForward(int frame_id);
std::string BuildAttachState(int state, int frame_id);
std::string BuildTitleChange(const wchar_t* title, int frame_id);
std::string BuildLeaveCurrentTab(const std::wstring& url, int frame_id);
std::string BuildCloseTab(const std::wstring& url, int frame_id);
