// The host manifest of a per-machine installation: the package installs
// quillent.exe and runs it once with "/machine-manifest:"IDS"", and it
// writes com.quillent.helper.json beside itself, naming its own path and
// allowing the program's own extensions and the identifiers IDS
// (install/extension_ids.h). The package checks IDS first; this checks
// them again, since the manifest must never allow what is not an identifier.
#pragma once

enum MachineManifestResult {
  kMachineManifestWritten = 0,
  kMachineManifestBadIds = 2,
  kMachineManifestNotWritten = 3,
};

// `extension_ids` may be null (no identifiers). Returns a MachineManifestResult;
// with bad identifiers nothing is written.
int WriteMachineManifest(const wchar_t* extension_ids);
