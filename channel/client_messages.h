// Builders of every client message: the JSON body, members in the order the
// extension expects, printed by cJSON's formatted printer.
#pragma once

#include <string>

#include "channel/request_records.h"

// The host's version, sent in every common response.
extern const char HOST_VERSION[];

std::string BuildCommonResponse(int session_id, const std::string& ret);
std::string BuildCookieSync(const std::string& url, const std::string& values, bool http_only,
                            int frame_id);
std::string BuildNewWindow(const NewWindowInfo& info, const std::string& cookie, int frame_id,
                           const std::string& port);
std::string BuildNewTab(const wchar_t* url, int frame_id, const std::string& port, bool force_ie);
std::string BuildBeforeNavigate(bool main_frame, const wchar_t* url, int frame_id);
std::string BuildBack(int frame_id);
std::string BuildForward(int frame_id);
std::string BuildAttachState(int state, int frame_id);
std::string BuildTitleChange(const wchar_t* title, int frame_id);
std::string BuildLeaveCurrentTab(const std::wstring& url, int frame_id);
std::string BuildCloseTab(const std::wstring& url, int frame_id);
