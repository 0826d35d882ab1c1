// Ends with the class of the Windows version it runs on, so that a test can
// run it under each version Wine can be set to.
#include "util/os_version.h"

int main() { return GetOsVersionClass(); }
