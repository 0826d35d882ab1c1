#include "app/startup_hooks.h"
#include "ui/toolkit/toolkit.h"

// The string table first: the default font's face is one of its strings.
void LoadToolkitResourcesAtStart() {
  toolkit::CToolkit& toolkit = toolkit::CToolkit::Get();
  toolkit.LoadStrings(102);
  toolkit.LoadDefaultFont();
  toolkit.LoadSkins(100);
  toolkit.LoadStyles(101);
}
