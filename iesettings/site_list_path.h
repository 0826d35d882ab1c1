// What the "site_list" policy names: an address the extension fetches
// itself, or a file the host reads for it (host_site_list_file).
#pragma once

#include <string>

enum class SiteListSource { kNone, kAddress, kFile, kInvalid };

// "http://…" or "https://…": kAddress; a local path with a drive
// ("C:\…", "C:/…") or a UNC path ("\\server\share\…"): kFile; "" kNone;
// anything else (a relative path, a device path "\\.\…" or "\\?\…",
// another scheme) kInvalid.
SiteListSource ClassifySiteList(const std::string& text);

// The most bytes of a site list (the extension's limit too), and of one
// answer of host_site_list_file (its Base64 stays below the browser's
// 1 MiB per message).
constexpr long long kSiteListMaxBytes = 5 * 1024 * 1024;
constexpr long long kSiteListChunkBytes = 512 * 1024;
