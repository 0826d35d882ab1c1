#include "ui/vantor_banner.h"

#include "ui/feedback_page.h"

HWND CVantorBanner::CreateBanner(HWND parent, const RECT& rc) {
  // Made where it goes: the move after WM_INITDIALOG then has nothing to do.
  if (!CreateFromLayout(parent, kBannerLayoutId, kBannerId, &rc)) return nullptr;
  SendMessage(WM_INITDIALOG, 0, 0);
  RECT now;
  GetWindowRect(&now);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
  if (!::EqualRect(&now, &rc)) MoveWindow(rc, TRUE);
  return m_hWnd;
}

LRESULT CVantorBanner::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // The pair for the scale at creation; a later change of DPI keeps it.
  if (scaled_) return TRUE;
  scaled_ = true;
  bool at_100 = GetScale(m_hWnd) == 100;
  ShowControl(kLeaveSmall, at_100);
  ShowControl(kLogoSmall, at_100);
  ShowControl(kLeaveLarge, !at_100);
  ShowControl(kLogoLarge, !at_100);
  return TRUE;
}

LRESULT CVantorBanner::OnNotify(UINT, WPARAM, LPARAM lp, BOOL& handled) {
  const NMHDR* notice = reinterpret_cast<const NMHDR*>(lp);
  if (!notice || notice->code != toolkit::kClickCode ||
      !OnBannerCommand(static_cast<int>(notice->idFrom)))
    handled = FALSE;
  return 0;
}

bool CVantorBanner::OnBannerCommand(int id) {
  switch (id) {
    case kFeedback:
      if (delegate_) delegate_->ClientNewTab(FeedbackPageUrl, false);
      return true;
    case kLeaveSmall:
    case kLeaveLarge:
      if (delegate_) delegate_->ClientLeaveCurrentTab();
      return true;
    case kDevTools:
      // Whatever the frame's "f12" setting says.
      if (delegate_) delegate_->OpenDevTools();
      return true;
    default:
      return false;
  }
}
