// The frame of a real quillent.exe and stand-in browser windows: requests,
// where the frame lands, and the fixture of the tests that attach it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/browser_window/stand_in_client.h"
#include "tests/iehost/fake_host.h"

// The probe DLL that the fake's "calldll" loads into the host.
inline std::string ProbePath() {
  // Adjacent literals join at compile time, so the macro must expand to a string literal. The loop
  // then turns forward slashes into backslashes: "Z:/out/p.dll" becomes "Z:\out\p.dll".
  std::string path = "Z:" QUILLENT_FRAME_PROBE;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The title goes in without surrounding quotes here because JsonQuote supplies them.
inline std::string AttachJson(int frame, const std::string& title, int w, int h) {
  return "{\"action\":\"host_attach\",\"frame_id\":" + std::to_string(frame) + ",\"title\":" +
         JsonQuote(title) + ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}

inline std::string ResizeJson(int frame, int w, int h) {
  return "{\"action\":\"host_resize\",\"frame_id\":" + std::to_string(frame) +
         ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}

// The status is sent as the number 1 or 0, not as a JSON boolean.
inline std::string ActivateJson(int frame, bool status) {
  return "{\"action\":\"host_activate\",\"frame_id\":" + std::to_string(frame) +
         ",\"status\":" + (status ? "1" : "0") + "}";
}

inline RECT ScreenRect(HWND window) {
  // Zeroed first, so a failed call yields an empty rectangle rather than stack garbage.
  RECT rc = {};
  ::GetWindowRect(window, &rc);
  return rc;
}

// Compares screen coordinates. The content window gives only the expected top-left corner; the
// size is checked against w and h, so the content's own size doesn't matter.
inline ::testing::AssertionResult Placed(HWND frame, HWND content, int w, int h) {
  RECT f = ScreenRect(frame), c = ScreenRect(content);
  if (f.left == c.left && f.top == c.top && f.right - f.left == w && f.bottom - f.top == h)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "frame at " << f.left << "," << f.top << " size " << f.right - f.left << "x"
         << f.bottom - f.top << "; content corner " << c.left << "," << c.top << ", wanted size "
         << w << "x" << h;
}

// The view (and a banner, when there is one) fill the frame's client area.
inline ::testing::AssertionResult ViewFills(HWND frame) {
  HWND view = ::GetDlgItem(frame, 6);
  if (!view) return ::testing::AssertionFailure() << "no view";
  RECT client, rc;
  ::GetClientRect(frame, &client);
  ::GetWindowRect(view, &rc);
  ::MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&rc), 2);
  // The top edge is left out of the test, since a banner may take the space above the view. It
  // still appears in the failure text.
  if (rc.left == 0 && rc.right == client.right && rc.bottom == client.bottom) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "view " << rc.left << "," << rc.top << "-" << rc.right << ","
                                       << rc.bottom << " in client " << client.right << "x" << client.bottom;
}

class Attach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    id = h.Create();
    // FrameWindow asks for window "1", so the first control must have that id.
    ASSERT_EQ(id, 1);
    frame = FrameWindow();
    ASSERT_TRUE(frame) << "the frame window of the first control";
    ::GetWindowRect(frame, &created);
  }

  // The frame holds the view, which holds the control's site window.
  HWND FrameWindow() {
    // The handle is the hexadecimal third field of a tab-separated reply. For "ok\t5\t1A2B" the
    // search from index 3 finds the tab at 4, and parsing starts at 5.
    std::string window = h.fake.Command({"window", "1"});
    if (window.compare(0, 3, "ok\t") != 0) return nullptr;
    HWND site = reinterpret_cast<HWND>(
        static_cast<UINT_PTR>(strtoul(window.substr(window.find('\t', 3) + 1).c_str(), nullptr, 16)));
    return ::GetParent(::GetParent(site));
  }

  // host_attach and the state it reported.
  std::string AttachTo(const std::string& title, int w, int h_) {
    // Waits for the reported state instead of calling Sync as Send does; an empty reply becomes a
    // readable string for the failing comparison.
    h.Send(AttachJson(id, title, w, h_));
    std::string state = h.NextAction("client_attach_state");
    return state.empty() ? "no client_attach_state" : Member(state, "state");
  }

  void Send(const std::string& json) {
    h.Send(json);
    h.Sync();
  }

  // Also false when the frame itself is shown but one of its parents is hidden.
  bool Visible() { return ::IsWindowVisible(frame) != FALSE; }
  // GA_PARENT never returns an owner, unlike GetParent, and gives the desktop window for a
  // top-level frame.
  HWND Parent() { return ::GetAncestor(frame, GA_PARENT); }

  FakeHost h;
  int id = -1;
  HWND frame = nullptr;
  // The frame's screen rectangle before any attach, kept for later comparison.
  RECT created = {};
};

