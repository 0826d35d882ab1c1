// A document mode of this process alone (host_document_mode): while it is
// set, every read of the FEATURE_BROWSER_EMULATION value the engine makes
// in this process is answered from memory with it (registry_hooks), so
// that host processes of different modes run side by side and none of
// them changes what the others or the next start read from the registry.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the process its mode. The first mode stays for the life of the
// process (the engine reads its feature settings once): true when the
// process now has `mode` (set now or earlier), false for 0 or another mode.
bool SetProcessEmulation(uint32_t mode);
// The process's own mode; 0 while it has none (the registry's value counts).
uint32_t ProcessEmulation();
// Forgets the mode (tests only).
void ResetProcessEmulationForTest();

// Whether a key's full name (as the kernel gives it, e.g.
// "\REGISTRY\USER\S-1-…\Software\quillent\Main\FeatureControl\FEATURE_BROWSER_EMULATION")
// is a FEATURE_BROWSER_EMULATION key: its last component, ASCII case ignored.
bool IsBrowserEmulationKeyName(const char16_t* name, size_t length);
// Whether a value name is one the engine reads the emulation from: the
// program's file name or "iexplore.exe", ASCII case ignored.
bool IsEmulationValueName(const char16_t* name, const char16_t* program_file);
bool IsEmulationValueName(const char* name, const char16_t* program_file);
