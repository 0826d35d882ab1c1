// The decisions about windows a page opens and about the extension's cookie
// text that do not need the engine: portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One EvaluateNewWindow of the engine, kept until its NewWindow3 arrives.
struct NewWindowRequest {
  std::wstring url;  // "about:blank" when the engine gave none
  std::wstring name;
  std::wstring url_context;
  std::wstring features;
  bool replace = false;
  uint32_t flags = 0;
  uint32_t user_action_time = 0;
};

// A request record from the engine's arguments (null pointers allowed).
NewWindowRequest MakeNewWindowRequest(const wchar_t* url, const wchar_t* name,
                                      const wchar_t* url_context, const wchar_t* features,
                                      bool replace, uint32_t flags, uint32_t user_action_time);

// True when the whole URL ends with one of the download extensions
// (.exe .apk .pdf .rar .7z .crx .zip), ignoring case.
bool IsDownloadUrl(const std::wstring& url);

// Finds the first pending request with exactly this url, url context and
// flags, removes it and gives its features. False when none matches.
bool TakePendingRequest(std::vector<NewWindowRequest>* pending, const std::wstring& url,
                        const std::wstring& url_context, uint32_t flags, std::wstring* features);

// Whether the window was asked for as a window rather than a tab
// (NWMF_FORCEWINDOW or NWMF_SUGGESTWINDOW).
bool IsPopupRequest(uint32_t flags);

// Whether a file URL names a folder by its shape: it contains a "/" and no
// "." at or after its last "/". (Whether it is a file URL is asked of the
// system.)
bool LooksLikeFolderUrl(const std::wstring& url);

// One cookie for the engine's cookie store.
struct CookieLine {
  std::wstring text;
  bool http_only = false;
};

// Splits already percent-decoded cookie text at line feeds, skipping empty
// pieces; a piece starting with "#httponly#" (any case) loses the marker and
// is HTTP-only.
std::vector<CookieLine> SplitCookieText(const std::wstring& decoded);
