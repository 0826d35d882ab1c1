/*
 * Decides, from the caller's origin and the callback kept so far, whether urlmon's callback is
 * saved and wrapped.
 */
#include "network/engine_callback.h"

EngineCallbackChoice ChooseEngineCallback(bool from_urlmon, const void* saved, const void* incoming) {
  EngineCallbackChoice choice;
  if (!from_urlmon || !incoming) return choice;
  if (!saved) {
    choice.save = true;
    choice.substitute = true;
  } else if (incoming == saved) {
    choice.substitute = true;
  }
  return choice;
}
