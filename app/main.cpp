/*
 * Hands the Windows entry point's instance and command line to QuillentMain.
 */
#include "app/run_modes.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmd_line, int) {
  return QuillentMain(instance, cmd_line);
}
