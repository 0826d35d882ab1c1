/*
 * Creates the message-only window on the thread that calls Run and keeps that thread's loop going,
 * starting the reader just before it and ending it just after.
 */
#include "controller/msg_window.h"

#include "controller/main_frame_controller_manager.h"
#include "platform/message_loop.h"

CMsgWindow* CMsgWindow::Instance() {
  static CMsgWindow* window = new CMsgWindow();
  return window;
}

bool CMsgWindow::CreateMessageWindow() {
  if (m_hWnd) return true;
  return Create(HWND_MESSAGE) != nullptr;
}

bool CMsgWindow::Run() {
  // The window must exist before the reader starts, since requests run tasks through it.
  if (!CreateMessageWindow()) return false;
  CMessageLoop loop;
  AppModule().AddMessageLoop(&loop);
  CMainFrameControllerManager::Instance()->Start();
  loop.Run();
  CMainFrameControllerManager::Instance()->EndReader();
  AppModule().RemoveMessageLoop();
  return true;
}
