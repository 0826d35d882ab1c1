// The strip above the page: drawn from layout 103, it turns clicks on its
// controls into requests to the extension through the frame's controller.
// UI thread only.
#pragma once

#include <windows.h>

#include "channel/native_message.h"
#include "ui/toolkit/dialog_view.h"

// The banner's layout resource.
constexpr int kBannerLayoutId = 103;
// The control identifier of the banner window in its frame.
constexpr UINT kBannerId = 111;

class CVantorBanner : public toolkit::CDialogView<CVantorBanner> {
 public:
  using Base = toolkit::CDialogView<CVantorBanner>;

  // Command identifiers of the layout's controls.
  enum : int {
    kFeedback = 70000,
    kLeaveSmall = 70001,  // shown at 100 %
    kLeaveLarge = 70002,  // shown at other scales
    kLogoSmall = 70003,
    kLogoLarge = 70004,
    kDevTools = 70010,
  };

  // `delegate` is the owning frame's controller; not owned, may be null.
  explicit CVantorBanner(NativeMessage::ClientDelegate* delegate) : delegate_(delegate) {}

  // Makes the hidden banner as child kBannerId of `parent` and moves it to
  // `rc`; null without the layout.
  HWND CreateBanner(HWND parent, const RECT& rc);
  // True when the click on `id` was taken.
  bool OnBannerCommand(int id);

  BEGIN_MSG_MAP(CVantorBanner)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(Base)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);

  NativeMessage::ClientDelegate* delegate_;
  bool scaled_ = false;
};
