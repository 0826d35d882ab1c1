#include "install/machine_manifest.h"

#include <string>
#include <vector>

#include "install/extension_ids.h"
#include "install/host_installer.h"
#include "install/install_places.h"
#include "util/file_ops.h"
#include "util/utf8.h"

int WriteMachineManifest(const wchar_t* extension_ids) {
  std::vector<std::string> ids;
  if (!ParseExtensionIds(WideToUtf8(extension_ids ? extension_ids : L""), &ids)) return kMachineManifestBadIds;
  FilePath exe;
  if (!GetRunningExePath(&exe)) return kMachineManifestNotWritten;
  FilePath manifest = exe.ParentPath().Join(kManifestFileName);
  std::string text = BuildManifestText(exe, kExtensionId, ids);
  if (text.empty()) return kMachineManifestNotWritten;
  // The same installation again changes nothing, not even the file's time.
  std::string present;
  if (ReadWholeFile(manifest, &present) && present == text) return kMachineManifestWritten;
  long written = WriteWholeFile(manifest, text.data(), text.size());
  return written == static_cast<long>(text.size()) ? kMachineManifestWritten : kMachineManifestNotWritten;
}
