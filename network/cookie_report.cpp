/*
 * Hands cookie reports to a replaceable function, or to the controller manager when none is set.
 */
#include "network/cookie_report.h"

#include <atomic>

#include "controller/main_frame_controller_manager.h"

namespace {

std::atomic<CookieReporter> g_reporter{nullptr};

}  // namespace

void ReportCookie(const wchar_t* url, const wchar_t* values, bool http_only) {
  if (!url || !values) return;
  // Loaded once, so the pointer tested is the one called even if SetCookieReporter swaps it
  // meanwhile.
  CookieReporter reporter = g_reporter.load();
  if (reporter) {
    reporter(url, values, http_only);
    return;
  }
  CMainFrameControllerManager::Instance()->SendCookieSync(url, values, http_only);
}

CookieReporter SetCookieReporter(CookieReporter reporter) { return g_reporter.exchange(reporter); }
