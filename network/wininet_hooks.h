// WinINet inside this process: every cookie the engine stores is reported to
// the extension, requests opened without a context get the program's marker,
// and connections per server are fixed at 6.
#pragma once

#include <windows.h>

#include <wininet.h>

#include <string>

// The context the program gives HTTP requests opened with context 0; its
// status callback knows them by it.
constexpr DWORD_PTR REQUEST_CONTEXT_MARKER = 0x71C0FFEE;

// Loads wininet.dll from the system folder and hooks its cookie, request,
// option, session and status-callback exports. Only the first call does
// anything.
void InstallWinINetHooks();

// The program's own status callback, set on sessions the program or other
// code of the process opens.
void CALLBACK CookieStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                   DWORD length);
// Put in place of the engine's (urlmon's) callback: reports cookies, then
// passes every notification except those of marked requests on.
void CALLBACK WrappedEngineCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                    DWORD length);

// Reports each Set-Cookie header of the response of a request handle, in
// header order, up to the first that cannot be read whole.
void CaptureSetCookieHeaders(HINTERNET request);
// The reading loop of CaptureSetCookieHeaders over a given HttpQueryInfoA:
// each Set-Cookie header, read into a 4096-byte buffer with length 4095,
// goes to `report` (decoded as UTF-8 where valid, else in the ANSI code
// page), until the first query that fails (no more headers, or one too long
// for the buffer).
using HttpQueryInfoAFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
void ReadSetCookieHeaders(HttpQueryInfoAFn query, HINTERNET request, const wchar_t* url,
                          void (*report)(const wchar_t* url, const wchar_t* header));

// The system's own InternetSetCookieExW behind the hook, which reports
// nothing; null before InstallWinINetHooks.
using InternetSetCookieExWFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD_PTR);
InternetSetCookieExWFn SystemInternetSetCookieExW();

// The URL of an HTTP request handle in UTF-8, empty for other handles.
std::string GetRequestUrl(HINTERNET handle);
