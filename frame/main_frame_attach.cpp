#include "frame/main_frame.h"

// The placement over the browser's tab comes with the browser-window
// discovery; until then a frame is never attached.
int CMainFrame::Attach(const AttachParams&) { return 0; }

void CMainFrame::Resize(int, int) {}
