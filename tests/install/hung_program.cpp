// A program that never answers and does not end when its input closes,
// sent as an update: the trial start must give up on it and end it.
#include <windows.h>

int main() {
  ::Sleep(120000);
  return 0;
}
