// Whether an address lies in the image of a loaded module.
#pragma once

#include <windows.h>

// True when `module_name` is loaded, its DOS and PE headers are valid and
// `address` lies in [base, base + SizeOfImage). Unreadable headers count as
// false.
bool IsAddressInModule(const wchar_t* module_name, const void* address);
