// The colours the stand-in browser paints, for tests that look at pixels.
#pragma once

#define STAND_IN_FRAME_COLOR RGB(40, 70, 140)     // the top-level window's background
#define STAND_IN_TOOLBAR_COLOR RGB(20, 20, 20)    // the compositing window
#define STAND_IN_CONTENT_COLOR RGB(150, 150, 150) // the tab's content window
// With the look of a browser window ("tab=..."):
#define STAND_IN_TAB_COLOR RGB(53, 54, 58)       // the tab and the address bar's band
#define STAND_IN_ADDRESS_COLOR RGB(32, 33, 36)   // the address field
