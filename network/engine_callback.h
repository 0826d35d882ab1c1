// Which status callback an InternetSetStatusCallbackA call installs: the
// engine's own (urlmon's) first callback is kept aside and the program's
// wrapper installed in its place.
#pragma once

struct EngineCallbackChoice {
  bool substitute = false;  // install the wrapper instead of `incoming`
  bool save = false;        // keep `incoming` as the engine's callback
};

// `from_urlmon`: the call comes from code inside urlmon.dll; `saved`: the
// engine callback kept so far (null for none); `incoming`: the callback the
// caller asks for.
EngineCallbackChoice ChooseEngineCallback(bool from_urlmon, const void* saved, const void* incoming);
