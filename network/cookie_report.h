// Where the cookies the engine stores are reported: to the extension as
// client_cookie_sync.
#pragma once

using CookieReporter = void (*)(const wchar_t* url, const wchar_t* values, bool http_only);

// Reports one cookie (nothing when url or values is null).
void ReportCookie(const wchar_t* url, const wchar_t* values, bool http_only);

// Sends reports elsewhere (null: back to the extension); returns the previous
// reporter. For a process that has no channel, such as a test program.
CookieReporter SetCookieReporter(CookieReporter reporter);
