#include "iesettings/registry_hooks.h"

#include <cstring>
#include <mutex>

#include "iesettings/hook_export.h"
#include "iesettings/process_emulation.h"
#include "iesettings/process_emulation_win.h"
#include "iesettings/registry_redirect.h"
#include "iesettings/value_overrides.h"
#include "util/system_library.h"

namespace {

using RegOpenKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using RegQueryValueExAFn = LONG(WINAPI*)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);

// Set before the hooks go in, never changed afterwards.
HKEY g_main_key = nullptr;
HKEY g_feature_root = nullptr;
RegOpenKeyExWFn g_open_key = nullptr;
RegQueryValueExWFn g_query_w = nullptr;
RegQueryValueExAFn g_query_a = nullptr;

const char16_t* AsUtf16(LPCWSTR text) { return reinterpret_cast<const char16_t*>(text); }

// The options, access mask and result pointer pass through unchanged, so the caller gets an
// ordinary handle or the system's own error code, redirected or not.
LONG WINAPI OpenKeyReplacement(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY result) {
  const bool hive_root = key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
  const bool own_key = key == g_main_key || key == g_feature_root;
  switch (ClassifyRegistryOpen(hive_root, own_key, g_feature_root != nullptr, AsUtf16(subkey))) {
    case OpenRedirect::kOwnFeatureControl:
      // Opens from HKEY_LOCAL_MACHINE land here too, so both hives yield the same per-user
      // settings.
      key = HKEY_CURRENT_USER;
      subkey = reinterpret_cast<LPCWSTR>(kOwnFeatureControlPath);
      break;
    case OpenRedirect::kUnderOwnRoot:
      // The subkey is kept: FEATURE_X asked of an engine handle becomes FEATURE_X under the
      // program's root.
      key = g_feature_root;
      break;
    case OpenRedirect::kNone:
      break;
  }
  return g_open_key(key, subkey, options, access, result);
}

// Fills the caller's outputs from an answer; the answer's decision rules
// live in value_overrides.
LONG ApplyAnswer(const OverrideAnswer& answer, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (answer.set_type && type) *type = answer.type;
  // copy_bytes is nonzero only after the caller's size was found large enough, so this copy stays
  // inside the buffer.
  if (answer.copy_bytes && data) std::memcpy(data, answer.bytes, answer.copy_bytes);
  if (answer.set_size && size) *size = answer.size;
  return answer.result;
}

// False means that nothing was written to the outputs and the caller must ask the system function.
bool Answer(const ValueOverride* row, bool wide, LPDWORD type, LPBYTE data, LPDWORD size, LONG* result) {
  if (!row) return false;
  uint32_t caller_size = size ? static_cast<uint32_t>(*size) : 0;
  OverrideAnswer answer;
  if (!AnswerValueOverride(*row, wide, type != nullptr, data != nullptr, size ? &caller_size : nullptr, &answer)) {
    return false;
  }
  *result = ApplyAnswer(answer, type, data, size);
  return true;
}

// The process's own document mode, as a number answer (process_emulation).
bool AnswerProcessEmulation(bool wide, LPDWORD type, LPBYTE data, LPDWORD size, LONG* result) {
  const ValueOverride row = {"FEATURE_BROWSER_EMULATION", OverrideKind::kNumber, nullptr, ProcessEmulation(), 0};
  return Answer(&row, wide, type, data, size, result);
}

LONG WINAPI QueryValueWReplacement(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size) {
  LONG result;
  if (IsProcessEmulationRead(key, name) && AnswerProcessEmulation(true, type, data, size, &result)) return result;
  if (name && Answer(FindValueOverrideWide(AsUtf16(name)), true, type, data, size, &result)) return result;
  return g_query_w(key, name, reserved, type, data, size);
}

LONG WINAPI QueryValueAReplacement(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size) {
  LONG result;
  if (IsProcessEmulationRead(key, name) && AnswerProcessEmulation(false, type, data, size, &result)) return result;
  if (name && Answer(FindValueOverride(name), false, type, data, size, &result)) return result;
  return g_query_a(key, name, reserved, type, data, size);
}

bool Exports(HMODULE module, const char* name) { return module && ::GetProcAddress(module, name); }

HMODULE RegistryModule() {
  HMODULE advapi = LoadSystemLibrary(L"advapi32.dll");
  HMODULE kernelbase = ::GetModuleHandleW(L"kernelbase.dll");
  // One export stands for all three functions when the module is chosen.
  if (Exports(kernelbase, "RegOpenKeyExW")) return kernelbase;
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (Exports(kernel32, "RegOpenKeyExW")) return kernel32;
  return advapi;
}

}  // namespace

void InstallRegistryHooks(HKEY main_key, HKEY feature_root) {
  static std::once_flag once;
  std::call_once(once, [main_key, feature_root] {
    g_main_key = main_key;
    g_feature_root = feature_root;
    PrepareProcessEmulation();
    HMODULE module = RegistryModule();
    if (!module) return;
    HookExportTyped<RegOpenKeyExWFn>(module, "RegOpenKeyExW", OpenKeyReplacement, &g_open_key);
    HookExportTyped<RegQueryValueExWFn>(module, "RegQueryValueExW", QueryValueWReplacement, &g_query_w);
    HookExportTyped<RegQueryValueExAFn>(module, "RegQueryValueExA", QueryValueAReplacement, &g_query_a);
  });
}

RegQueryValueExWFn SystemRegQueryValueExW() {
  if (g_query_w) return g_query_w;
  return reinterpret_cast<RegQueryValueExWFn>(
      reinterpret_cast<void*>(::GetProcAddress(RegistryModule(), "RegQueryValueExW")));
}
