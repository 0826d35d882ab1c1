// One control of a layout, drawn by its dialog window: an area or panel
// holding further controls, a text, an image button, a skinned button or a
// line. It has no window of its own: the dialog places it, tells it where
// the mouse is and draws it in its state (normal, hover, pressed,
// disabled). UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "ui/toolkit/control_pictures.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/style_table.h"

namespace toolkit {

// The notification code of a click.
constexpr UINT kClickCode = 1;

class CSkinControl : private ControlPictures::Painter {
 public:
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  // `node` belongs to the dialog's layout, which outlives this control;
  // `background` is the colour behind it.
  CSkinControl(const LayoutNode* node, Colour background);
  CSkinControl(const CSkinControl&) = delete;
  CSkinControl& operator=(const CSkinControl&) = delete;

  const LayoutNode& node() const { return *node_; }
  // The colour this control shows behind its own children.
  Colour panel_background() const;
  void AddChild(CSkinControl* child) { children_.push_back(child); }
  const std::vector<CSkinControl*>& children() const { return children_; }

  // Where it lies in the dialog's client area.
  const RECT& rect() const { return rect_; }
  // Moves it and places its children inside it; `dialog` for measuring.
  void Place(HWND dialog, const RECT& rc);
  // Its size when its position gives only a corner.
  SIZE ContentSize(HWND dialog, int parent_width);

  // Shown by the program (ShowControl) and with room for it in its panel.
  bool visible() const { return shown_ && fits_; }
  void set_shown(bool shown) { shown_ = shown; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  void set_hover(bool hover) { hover_ = hover; }
  void set_pressed(bool pressed) { pressed_ = pressed; }
  State state() const;
  // A control with a command identifier reports clicks; panels do not.
  bool Clickable() const { return node_->id != 0 && !node_->IsPanel() && enabled_; }
  Cursor cursor() const;

  // Draws it and its visible children into `dc` (dialog coordinates); a
  // control's own face comes from its picture in `pictures` while its size
  // and state stay the same.
  void Draw(HDC dc, ControlPictures* pictures);

 private:
  void PaintInto(HDC dc, const RECT& rc) override { DrawSelf(dc, rc); }
  const Style& style() const;
  std::string SkinName() const;
  void LayoutChildren(HWND dialog);
  void FitChildren(HWND dialog);
  void DrawSelf(HDC dc, const RECT& rc);
  void DrawBackground(HDC dc, const RECT& rc, Colour colour);
  void DrawSkin(HDC dc, const RECT& rc, const std::string& skin_name);
  void DrawLabel(HDC dc, const RECT& rc);
  bool DrawTextWithGdiPlus(HDC dc, const RECT& rc, const std::wstring& text, Colour colour);
  // Measured once per text: the font and style of a control never change.
  SIZE MeasureText(HDC dc, const std::wstring& text);
  SIZE MeasureTextNow(HDC dc, const std::wstring& text);
  // The same with the dialog's DC, taken only when the text is not yet measured.
  SIZE MeasureInWindow(HWND dialog, const std::wstring& text);
  // The text as it fits the width: whole, or cut with an ellipsis.
  const std::wstring& FittedText(HDC dc, int width);

  const LayoutNode* node_;
  Colour background_;
  // Fixed for the control's life: its kept picture and measures rely on it.
  const std::wstring text_;
  std::vector<CSkinControl*> children_;
  RECT rect_ = {0, 0, 0, 0};
  bool shown_ = true;
  bool fits_ = true;
  bool enabled_ = true;
  bool hover_ = false;
  bool pressed_ = false;
  int fitted_width_ = -1;
  std::wstring fitted_;
  // The whole text, its cuts with the ellipsis and its first letter with it.
  std::map<std::wstring, SIZE> measured_;
};

}  // namespace toolkit
