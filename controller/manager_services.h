// What the controller manager asks of other subsystems for the requests that
// concern no frame. Each is defined by the subsystem that owns the work.
#pragma once

#include <memory>
#include <string>

#include "channel/payload_sink.h"

#include "channel/request_records.h"

// Stores the document emulation mode in the program's feature-control
// settings (iesettings/); a mode the engine does not know is refused.
enum class EmulationResult { kStored, kUnknownMode, kNotStored };
EmulationResult WriteBrowserEmulation(int mode);
// Gives this process a document mode of its own, answered from memory and
// never stored; false for a mode the engine does not know (the same list
// as host_set_emulation's) or when the process already has another one
// (iesettings/).
bool SetProcessDocumentMode(int mode);
// A part of the site-list file the "site_list" policy names, as the reply
// text: {"path", "size", "offset", "data" (Base64)} or {"path", "error"}
// (iesettings/).
std::string ReadSiteListFileText(long long offset);
// A sink that decodes a host_update's program while its request arrives
// (install/); null when none can be made.
std::unique_ptr<PayloadSink> MakeUpdatePayload();
// Replaces the installed executable with the verified payload: the file
// `streamed` (made by MakeUpdatePayload, or null) decoded it into, when it
// holds the request's own text (install/).
bool RunSelfUpdate(const UpdateParams& params, const PayloadSink* streamed);
// The running host is the per-machine package's, which only a newer package
// replaces (install/).
bool RunsFromMachineInstall();
// Opens the Internet Options control panel (devtools/).
bool OpenInternetOptions();
// The group policies rendered as the reply text (iesettings/): the whole
// text for part -1, else that part of it.
std::string ReadGroupPoliciesText(int part);
