// Installer mode's one visible result.
#pragma once

// Installs or updates the host, then tells the user in a message box.
void ShowInstallResult();
