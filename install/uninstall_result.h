// Uninstall mode's one visible result.
#pragma once

// Removes the host for the current user, then tells the user in a message
// box: removed, nothing to remove, or the error code.
void ShowUninstallResult();
