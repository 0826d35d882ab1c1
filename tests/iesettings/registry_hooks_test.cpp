// The registry redirection with the hooks installed in this process, against
// the real registry: which key an open reaches and what the overridden
// values answer.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cwctype>
#include <string>

#include "iesettings/hook_export.h"
#include "iesettings/ie_feature_control.h"
#include "iesettings/registry_hooks.h"
#include "tests/iesettings/registry_env.h"

namespace {

// The exact path, without a trailing separator or a feature name, that the open hook replaces. The
// tests below show that letter case does not matter but a longer spelling does.
const wchar_t kEnginePath[] = L"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl";

// Registry names keep the case they were created with, so both sides of a comparison are lowered
// first.
std::wstring Lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return s;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Installs the hooks once for the whole program, with a private key standing
// in for the feature-control root so that nothing shared is changed.
class RegistryHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made before the hooks go in, since they are handed its key. It is deleted only after the
    // last test of the suite, so each test can rely on it.
    root_ = new ScratchKey(L"root");
    // The fixed target of a redirected engine path: the program's own key,
    // which every start of the program creates as well.
    HKEY own = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kFeatureControlPath, 0, nullptr, 0, KEY_READ, nullptr, &own, nullptr);
    if (own) ::RegCloseKey(own);
    // One feature subkey exists under the private root and nowhere in the tests' other scratch
    // keys. A relative open that succeeds must therefore have been sent to the root.
    HKEY zone = nullptr;
    ::RegCreateKeyExW(root_->get(), L"FEATURE_ZONE_ELEVATION", 0, nullptr, 0, KEY_WRITE, nullptr, &zone, nullptr);
    ::RegCloseKey(zone);
    InstallRegistryHooks(nullptr, root_->get());
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  // Opens a key and asks the system for the name of what was really opened. The status alone
  // cannot show a redirection; the name can. The result is empty if the open or the name query
  // fails, and the status tells which.
  static std::wstring OpenedName(HKEY key, const wchar_t* subkey, LONG* status) {
    HKEY opened = nullptr;
    *status = ::RegOpenKeyExW(key, subkey, 0, KEY_READ, &opened);
    if (*status != ERROR_SUCCESS) return std::wstring();
    std::wstring name = Lower(KeyObjectName(opened));
    ::RegCloseKey(opened);
    return name;
  }

  static ScratchKey* root_;
};

ScratchKey* RegistryHooks::root_ = nullptr;

TEST_F(RegistryHooks, TheThreeFunctionsOfKernelbaseArePatched) {
  HMODULE kernelbase = ::GetModuleHandleW(L"kernelbase.dll");
  ASSERT_TRUE(kernelbase);
  for (const char* name : {"RegOpenKeyExW", "RegQueryValueExW", "RegQueryValueExA"}) {
    // An export can be a mere jump to the real function, so the stub is followed first and the
    // byte looked at is that of the code the hook patches.
    void* code = FollowForwardingStub(reinterpret_cast<void*>(::GetProcAddress(kernelbase, name)));
    ASSERT_TRUE(code) << name;
    // 0xE9 is the x86 opcode of a near jump with a 32-bit offset, which now stands at the start of
    // the function.
    EXPECT_EQ(*static_cast<const uint8_t*>(code), 0xE9) << name;
  }
}

TEST_F(RegistryHooks, EngineFeatureControlPathOpensTheProgramsKey) {
  // Both hives must end at the same key, since the replacement depends on the path and not on the
  // hive it is opened under.
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    LONG status;
    std::wstring name = OpenedName(hive, kEnginePath, &status);
    ASSERT_EQ(status, ERROR_SUCCESS);
    ASSERT_FALSE(name.empty()) << "NtQueryKey gave no name";
    EXPECT_TRUE(EndsWith(name, L"\\software\\quillent\\main\\featurecontrol")) << std::string(name.begin(), name.end());
    // Names of keys under HKEY_LOCAL_MACHINE begin with \REGISTRY\MACHINE\, so the absence of that
    // part shows that the open left the machine hive.
    EXPECT_EQ(name.find(L"\\machine\\"), std::wstring::npos);
  }
  LONG status;
  // The same path in lower case, to show that the match ignores case.
  std::wstring lower = OpenedName(HKEY_LOCAL_MACHINE, L"software\\microsoft\\internet explorer\\main\\featurecontrol", &status);
  EXPECT_TRUE(EndsWith(lower, L"\\software\\quillent\\main\\featurecontrol"));
}

TEST_F(RegistryHooks, OtherSpellingsOfThePathReachTheSystemsKey) {
  // The system's key, made when this prefix lacks it.
  std::wstring feature = std::wstring(kEnginePath) + L"\\FEATURE_XSSFILTER";
  HKEY made = nullptr;
  // Tells whether the key was already there; the end of the test deletes it only if this test
  // created it.
  DWORD disposition = 0;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, feature.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &made,
                              &disposition),
            ERROR_SUCCESS);
  ::RegCloseKey(made);
  LONG status;
  // One backslash at the end is enough to miss the match, and the open then reaches the machine's
  // own key.
  std::wstring trailing = OpenedName(HKEY_LOCAL_MACHINE, (std::wstring(kEnginePath) + L"\\").c_str(), &status);
  EXPECT_EQ(status, ERROR_SUCCESS);
  EXPECT_TRUE(EndsWith(trailing, L"\\microsoft\\internet explorer\\main\\featurecontrol"));
  EXPECT_NE(trailing.find(L"\\machine\\"), std::wstring::npos);
  // A full path that ends in a feature name is not treated like the relative name FEATURE_...: it
  // too stays with the machine's key.
  std::wstring single = OpenedName(HKEY_LOCAL_MACHINE, feature.c_str(), &status);
  EXPECT_EQ(status, ERROR_SUCCESS);
  EXPECT_TRUE(EndsWith(single, L"\\featurecontrol\\feature_xssfilter"));
  EXPECT_NE(single.find(L"\\machine\\"), std::wstring::npos);
  if (disposition == REG_CREATED_NEW_KEY) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, feature.c_str());
}

TEST_F(RegistryHooks, RelativeFeatureNamesOpenUnderTheProgramsRoot) {
  ScratchKey other(L"other");
  LONG status;
  // The key passed in is an unrelated one, and the hook has to set it aside for the root because
  // the name begins with FEATURE_.
  std::wstring name = OpenedName(other.get(), L"FEATURE_ZONE_ELEVATION", &status);
  ASSERT_EQ(status, ERROR_SUCCESS) << "the caller's key has no such subkey: only the root has";
  EXPECT_TRUE(EndsWith(name, Lower(root_->path()) + L"\\feature_zone_elevation"));
  // Names that do not begin with the prefix stay under the caller's key.
  std::wstring plain = OpenedName(other.get(), L"NOT_A_FEATURE", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryHooks, OverriddenValuesAnswerFromAnyKey) {
  ScratchKey key(L"values");
  // The registry holds 5, the overrides answer something else, and 99 below marks an untouched
  // buffer. Each possible source of an answer thus has its own number.
  DWORD stored = 5;
  ::RegSetValueExW(key.get(), L"TabProcGrowth", 0, REG_DWORD, reinterpret_cast<BYTE*>(&stored), 4);
  ::RegSetValueExW(key.get(), L"LocalMachineCompatibilityMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&stored), 4);
  ::RegSetValueExW(key.get(), L"Plain", 0, REG_DWORD, reinterpret_cast<BYTE*>(&stored), 4);

  DWORD type = 0, value = 99, size = 4;
  // The value exists with 5, yet the answer is 0: the override wins over stored data.
  EXPECT_EQ(::RegQueryValueExW(key.get(), L"TabProcGrowth", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 0u);

  // The size is both input and output, so it is set again before each query.
  size = 4;
  // An override can also hide a value: this one is stored in the key, and the caller is told that
  // it does not exist.
  EXPECT_EQ(::RegQueryValueExW(key.get(), L"LocalMachineCompatibilityMode", nullptr, &type,
                               reinterpret_cast<BYTE*>(&value), &size),
            ERROR_FILE_NOT_FOUND);
  size = 4;
  EXPECT_EQ(::RegQueryValueExW(key.get(), L"Plain", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 5u) << "values outside the table come from the registry";

  // A key without the value, and a size query.
  ScratchKey empty(L"empty");
  type = 0;
  value = 77;
  size = 4;
  // Neither the value nor this exact case is needed. The key is empty, and the same override is
  // asked for as "SmoothScroll" in the test without memory.
  EXPECT_EQ(::RegQueryValueExW(empty.get(), L"smoothscroll", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 0u);
  // A size that cannot be right, so that the 4 below must have been written by the call. Without a
  // buffer the size is only reported, as the registry does it.
  size = 123;
  EXPECT_EQ(::RegQueryValueExW(empty.get(), L"smoothscroll", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
}

TEST_F(RegistryHooks, StringAnswersFollowTheBufferSize) {
  ScratchKey key(L"strings");
  char text[8] = "zzzzzzz";
  // "yes" and its terminator take 4 bytes, so 3 is one too few. The call must report the 4 it
  // needs and leave the buffer alone, which the remaining 'z' shows.
  DWORD type = 0, size = 3;
  EXPECT_EQ(::RegQueryValueExA(key.get(), "Disable Script Debugger", nullptr, &type, reinterpret_cast<BYTE*>(text),
                               &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(text[0], 'z');
  // The exact size is enough; there is no demand for spare room.
  size = 4;
  EXPECT_EQ(::RegQueryValueExA(key.get(), "Disable Script Debugger", nullptr, &type, reinterpret_cast<BYTE*>(text),
                               &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "yes");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  wchar_t wide[8] = L"zzzzzzz";
  // Sizes are in bytes for the wide function too: 16 go in, and 6 come back for "no" with its
  // terminator, three characters of two bytes.
  size = sizeof(wide);
  EXPECT_EQ(::RegQueryValueExW(key.get(), L"use formsuggest", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(wide, L"no");
  EXPECT_EQ(size, 6u);
}

TEST_F(RegistryHooks, TheDefaultValueIsNeverAnswered) {
  ScratchKey key(L"default");
  const wchar_t stored[] = L"dflt";
  ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored), sizeof(stored));
  wchar_t text[16] = {};
  DWORD type = 0, size = sizeof(text);
  // A null name asks for the key's default value. The hook has to let it through before comparing
  // the name with its table, since there is no string to read.
  EXPECT_EQ(::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, L"dflt");
  char narrow[16] = {};
  size = sizeof(narrow);
  // The value was stored as wide text; the narrow function of the registry converts it, so the
  // pass-through must keep each call in its own variant.
  EXPECT_EQ(::RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(narrow, "dflt");
}

TEST_F(RegistryHooks, ValueAnswersWithoutASizeGoToTheRegistry) {
  ScratchKey key(L"nosize");
  DWORD stored = 5;
  ::RegSetValueExW(key.get(), L"TabProcGrowth", 0, REG_DWORD, reinterpret_cast<BYTE*>(&stored), 4);
  DWORD type = 0;
  // With no size pointer the override steps aside. Success here comes from the stored value, as
  // the same query on the empty key below shows: an override would have answered there as well.
  EXPECT_EQ(::RegQueryValueExW(key.get(), L"TabProcGrowth", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  ScratchKey empty(L"nosize-empty");
  EXPECT_EQ(::RegQueryValueExW(empty.get(), L"TabProcGrowth", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

}  // namespace

// The replacements run inside every registry call of the process, the
// engine's included: they must not fail, or throw into their callers, when
// memory has run out. They take none: with every allocation of this thread
// refused, each path through them still answers.
namespace {

// The thread whose allocations fail. 0 is not a valid thread id, so it means that no thread is
// refused; other threads keep allocating normally while the test runs.
std::atomic<DWORD> g_refusing_thread{0};

void* Allocate(size_t size) {
  if (g_refusing_thread.load() == ::GetCurrentThreadId()) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory, while operator new has to
  // give a usable pointer even for size 0.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// These replace the operators for the whole test program, not just one test. Because every new
// ends in malloc, every form of delete has to end in free; a form left out could hand the pointer
// to a different allocator.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

TEST_F(RegistryHooks, EveryReplacementAnswersWithoutMemory) {
  // Key and value are prepared before the refusal starts, since building the path string needs
  // memory.
  ScratchKey key(L"no_memory");
  DWORD stored = 5;
  ::RegSetValueExW(key.get(), L"Plain", 0, REG_DWORD, reinterpret_cast<BYTE*>(&stored), 4);
  // Results are only collected while allocations fail and are judged afterwards, because the test
  // macros may allocate themselves. The struct is plain and lives on the stack.
  struct Seen {
    LONG engine_path, feature_name, number_w, string_a, plain_w, plain_a;
    DWORD number, plain;
    char text[8];
  } seen = {};
  bool threw = false;
  g_refusing_thread = ::GetCurrentThreadId();
  // Each call takes a different way through the hooks: two redirected opens, one numeric and one
  // string override, and a pass-through in both the wide and the narrow variant.
  try {
    HKEY opened = nullptr;
    seen.engine_path = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnginePath, 0, KEY_READ, &opened);
    // Closed at once, and the handle is cleared before the next open so that a failure there
    // cannot close the same handle twice.
    if (opened) ::RegCloseKey(opened);
    opened = nullptr;
    seen.feature_name = ::RegOpenKeyExW(key.get(), L"FEATURE_ZONE_ELEVATION", 0, KEY_READ, &opened);
    if (opened) ::RegCloseKey(opened);
    DWORD size = 4;
    seen.number_w = ::RegQueryValueExW(key.get(), L"SmoothScroll", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&seen.number), &size);
    size = sizeof(seen.text);
    seen.string_a = ::RegQueryValueExA(key.get(), "Disable Script Debugger", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(seen.text), &size);
    size = 4;
    seen.plain_w =
        ::RegQueryValueExW(key.get(), L"Plain", nullptr, nullptr, reinterpret_cast<BYTE*>(&seen.plain), &size);
    size = 4;
    DWORD plain_a = 0;
    seen.plain_a = ::RegQueryValueExA(key.get(), "Plain", nullptr, nullptr, reinterpret_cast<BYTE*>(&plain_a), &size);
  } catch (...) {
    threw = true;
  }
  // Reached after an exception too, because the handler above catches everything. Memory must be
  // back before the first assertion.
  g_refusing_thread = 0;
  ASSERT_FALSE(threw) << "a replacement asked for memory and threw into its caller";
  EXPECT_EQ(seen.engine_path, ERROR_SUCCESS) << "the engine's path opens the program's key";
  EXPECT_EQ(seen.feature_name, ERROR_SUCCESS) << "a feature name opens under the program's root";
  EXPECT_EQ(seen.number_w, ERROR_SUCCESS);
  EXPECT_EQ(seen.number, 0u);
  EXPECT_EQ(seen.string_a, ERROR_SUCCESS);
  EXPECT_STREQ(seen.text, "yes");
  EXPECT_EQ(seen.plain_w, ERROR_SUCCESS);
  EXPECT_EQ(seen.plain, 5u);
  EXPECT_EQ(seen.plain_a, ERROR_SUCCESS);
}

}  // namespace
