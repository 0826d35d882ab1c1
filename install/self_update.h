// Self-update from a host_update request, and removal of the executables an
// earlier update had to move aside.
#pragma once

#include "channel/request_records.h"
#include "install/streamed_payload.h"

// Installs first when the registration is incomplete, then replaces the
// installed executable with the verified payload: the file `streamed`
// decoded it into as it came when it holds the request's text, else the
// text decoded now. The outcome is not reported: the caller answers "-1"
// whatever happened.
bool RunSelfUpdateRequest(const UpdateParams& params, const StreamedPayload* streamed = nullptr);

// Deletes every file "quillent.exe*" other than "quillent.exe" itself in the
// install folder. Files still in use stay until a later start, and so does
// everything while another host is replacing the installed file.
void RemoveUpdateLeftovers();
