// The inline hooking layer on real code: functions with the prologues of
// system DLLs (from a fixture DLL spelled byte by byte), relocated branches,
// refusals that leave the code untouched, and a real system export. Each
// test is watched (hook_watch.h): one whose install never comes back ends
// the program with a message within seconds.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "iesettings/hook_export.h"
#include "platform/hook/inline_hook.h"
#include "tests/hook/hook_watch.h"
#include "util/system_library.h"

namespace {

using BinaryFn = int(__cdecl*)(int, int);
using UnaryFn = int(__cdecl*)(int);
using FastFn = int(__fastcall*)(int);
using NullaryFn = int(__cdecl*)();

// The fixture DLL is loaded once, on the first call, and never freed. A hook that one test
// installs therefore stays in for the tests after it, which is why the tests that hook
// successfully each take an export of their own.
HMODULE Fixture() {
  static HMODULE module = [] {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    // Keeps the trailing backslash: for C:\t\a.exe the last one is at index 4, so 5 characters
    // remain, C:\t\.
    dir.resize(dir.find_last_of(L'\\') + 1);
    return ::LoadLibraryW((dir + L"hook_fixture.dll").c_str());
  }();
  return module;
}

// Fn has to carry the export's real calling convention, since the casts check nothing. An unknown
// name comes back as null.
template <typename Fn>
Fn Export(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(Fixture(), name)));
}

// The structure starts zeroed, so a failed query gives 0 rather than a leftover value.
DWORD ProtectionOf(const void* address) {
  MEMORY_BASIC_INFORMATION info = {};
  ::VirtualQuery(address, &info, sizeof(info));
  return info.Protect;
}

// A replacement is a plain function and can capture nothing, so it finds the original code through
// a global. Filling that global after the install is enough here because no other thread calls the
// function; the race tests below hand in the slot itself.
BinaryFn g_add_original = nullptr;
int __cdecl AddReplacement(int a, int b) { return 1000 + g_add_original(a, b); }
BinaryFn g_second_original = nullptr;
// Each replacement adds an amount of its own size, so a result shows which of them ran and how
// often.
int __cdecl SecondReplacement(int a, int b) { return 20000 + g_second_original(a, b); }

TEST(InlineHook, HotPatchPrologue) {
  auto add = Export<BinaryFn>("hot_patch_add");
  ASSERT_TRUE(add);
  ASSERT_EQ(add(2, 3), 5);
  // Read before the install, because writing the jump needs the code page to be writable for a
  // moment.
  const DWORD protection = ProtectionOf(reinterpret_cast<void*>(add));
  void* original = nullptr;
  hook::HookResult result = hook::InstallInlineHook(reinterpret_cast<void*>(add),
                                                    reinterpret_cast<void*>(AddReplacement), &original);
  ASSERT_TRUE(result.ok());
  g_add_original = reinterpret_cast<BinaryFn>(original);
  EXPECT_NE(original, reinterpret_cast<void*>(add));
  EXPECT_EQ(add(2, 3), 1005) << "calls reach the replacement";
  EXPECT_EQ(g_add_original(2, 3), 5) << "the slot reaches the function's own code";
  EXPECT_EQ(ProtectionOf(reinterpret_cast<void*>(add)), protection) << "page protection is restored";
  // 0xE9 is the x86 near jump with a 32-bit displacement, five bytes in all.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(add)[0], 0xE9);

  // Hooked again: the first hook's jump is what the new trampoline moves.
  void* second = nullptr;
  ASSERT_TRUE(hook::InstallInlineHook(reinterpret_cast<void*>(add), reinterpret_cast<void*>(SecondReplacement),
                                      &second)
                  .ok());
  g_second_original = reinterpret_cast<BinaryFn>(second);
  // Both hooks run, newest first: 1 + 1 is 2, the first replacement makes it 1002 and the second
  // 21002. A lost first hook would give 20002.
  EXPECT_EQ(add(1, 1), 21002);
}

UnaryFn g_realign_original = nullptr;
// Flipping the sign tells a hooked call (-101) from a direct one (101).
int __cdecl RealignReplacement(int a) { return -g_realign_original(a); }

TEST(InlineHook, StackRealigningPrologue) {
  auto fn = Export<UnaryFn>("realign_add100");
  ASSERT_EQ(fn(1), 101);
  void* original = nullptr;
  ASSERT_TRUE(
      hook::InstallInlineHook(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(RealignReplacement), &original)
          .ok());
  g_realign_original = reinterpret_cast<UnaryFn>(original);
  EXPECT_EQ(fn(1), -101);
  EXPECT_EQ(g_realign_original(5), 105);
}

FastFn g_branch_original = nullptr;
int __fastcall BranchReplacement(int a) { return 500 + g_branch_original(a); }

// A short branch holds its distance from its own address, so a plain copy in the trampoline would
// jump to the wrong place. Both inputs are tried before and after hooking, since a badly moved
// branch may spoil only one path: 42 becomes 542 and 10 becomes 510.
TEST(InlineHook, ShortBranchAmongTheStolenBytesKeepsBothPaths) {
  auto fn = Export<FastFn>("short_branch");
  ASSERT_EQ(fn(0), 42);
  ASSERT_EQ(fn(9), 10);
  void* original = nullptr;
  ASSERT_TRUE(
      hook::InstallInlineHook(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(BranchReplacement), &original)
          .ok());
  g_branch_original = reinterpret_cast<FastFn>(original);
  EXPECT_EQ(fn(0), 542) << "the branch taken, from the trampoline";
  EXPECT_EQ(fn(9), 510) << "the branch not taken";
}

NullaryFn g_call_original = nullptr;
int __cdecl CallReplacement() { return 10 * g_call_original(); }

// The call's displacement is relative too and must be recomputed for the trampoline's address. The
// factor of ten turns 8 into 80 only if the moved call still reaches its callee and returns.
TEST(InlineHook, RelativeCallAmongTheStolenBytes) {
  auto fn = Export<NullaryFn>("call_first");
  ASSERT_EQ(fn(), 8);
  void* original = nullptr;
  ASSERT_TRUE(
      hook::InstallInlineHook(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(CallReplacement), &original)
          .ok());
  g_call_original = reinterpret_cast<NullaryFn>(original);
  EXPECT_EQ(fn(), 80);
}

// Returns -1 because the fixture functions it is offered for return 0: a hook that went in after
// all would show in the result.
int __cdecl NeverCalled() { return -1; }

struct RefusalCase {
  const char* name;
  hook::TrampolineError error;
};

// One run per reason for which a function's first bytes cannot be moved.
class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, LeaveTheCodeUntouchedAndTheSlotCallable) {
  auto fn = Export<NullaryFn>(GetParam().name);
  ASSERT_TRUE(fn);
  uint8_t before[16];
  std::memcpy(before, reinterpret_cast<void*>(fn), sizeof(before));
  // A value that is neither null nor the function, so the check below proves that the refused
  // install wrote the slot.
  void* original = reinterpret_cast<void*>(0x1);
  hook::HookResult result =
      hook::InstallInlineHook(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(NeverCalled), &original);
  EXPECT_EQ(result.status, hook::HookStatus::kRefused);
  EXPECT_EQ(result.refusal, GetParam().error) << hook::TrampolineErrorText(result.refusal);
  // On refusal the slot holds the function itself, so code that calls through its slot works
  // whether or not the hook went in.
  EXPECT_EQ(original, reinterpret_cast<void*>(fn));
  // Compares 16 bytes, well beyond the five of a jump, so that a partial write would show as well.
  EXPECT_EQ(0, std::memcmp(before, reinterpret_cast<void*>(fn), sizeof(before)));
  EXPECT_EQ(fn(), 0);
}

INSTANTIATE_TEST_SUITE_P(Code, Refusals,
                         ::testing::Values(RefusalCase{"too_short", hook::TrampolineError::kFunctionTooShort},
                                           RefusalCase{"unknown_code", hook::TrampolineError::kUnknownInstruction},
                                           RefusalCase{"loop_first", hook::TrampolineError::kUnrelocatable}));

// The slot is written in both cases: with the null target first, then with the address of the
// data, just as for a refused function.
TEST(InlineHook, BadArgumentsAndNonCodeAreRefused) {
  void* original = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(hook::InstallInlineHook(nullptr, reinterpret_cast<void*>(NeverCalled), &original).status,
            hook::HookStatus::kBadArgument);
  EXPECT_EQ(original, nullptr);
  // An array in the data section, which is not executable and so cannot be taken for a function.
  static int data_not_code[4];
  EXPECT_EQ(hook::InstallInlineHook(data_not_code, reinterpret_cast<void*>(NeverCalled), &original).status,
            hook::HookStatus::kUnreadable);
  EXPECT_EQ(original, static_cast<void*>(data_not_code));
}

BinaryFn g_mul_original = nullptr;
int __cdecl MulReplacement(int a, int b) { return 7 + g_mul_original(a, b); }

// The hook goes into the function the stub jumps to, not into the stub. Both ways in then give 3 *
// 4 + 7 = 19, while the slot still gives 12.
TEST(HookExport, FollowsAForwardingStubAndHooksItsTarget) {
  auto stub = Export<BinaryFn>("forwarded_mul");
  auto target = Export<BinaryFn>("stub_target");
  ASSERT_EQ(stub(3, 4), 12);
  EXPECT_EQ(FollowForwardingStub(reinterpret_cast<void*>(stub)), reinterpret_cast<void*>(target));
  // Saved before the install, to show afterwards that the jump was written elsewhere.
  uint8_t stub_bytes[8];
  std::memcpy(stub_bytes, reinterpret_cast<void*>(stub), 8);
  ASSERT_TRUE(HookExportTyped<BinaryFn>(Fixture(), "forwarded_mul", MulReplacement, &g_mul_original));
  EXPECT_EQ(0, std::memcmp(stub_bytes, reinterpret_cast<void*>(stub), 8)) << "the stub itself is left alone";
  EXPECT_EQ(stub(3, 4), 19);
  EXPECT_EQ(target(3, 4), 19) << "direct callers of the target are hooked too";
  EXPECT_EQ(g_mul_original(3, 4), 12);
}

// With no function found there is nothing to put in the slot, so its earlier value stays. A
// refused hook differs: there the slot receives the function.
TEST(HookExport, AMissingExportHooksNothingAndLeavesTheSlot) {
  void* slot = reinterpret_cast<void*>(0x1234);
  EXPECT_FALSE(HookExport(Fixture(), "no_such_export", reinterpret_cast<void*>(NeverCalled), &slot));
  EXPECT_EQ(slot, reinterpret_cast<void*>(0x1234));
}

TEST(HookExport, ARefusedHookLeavesTheFunctionInTheSlot) {
  void* slot = nullptr;
  EXPECT_FALSE(HookExport(Fixture(), "too_short", reinterpret_cast<void*>(NeverCalled), &slot));
  // Compared with a fresh lookup of the export, then called, to show that the slot is usable
  // despite the false result.
  EXPECT_EQ(slot, reinterpret_cast<void*>(::GetProcAddress(Fixture(), "too_short")));
  EXPECT_EQ(reinterpret_cast<NullaryFn>(slot)(), 0);
}

using GetTickCountFn = DWORD(WINAPI*)();
GetTickCountFn g_tick_original = nullptr;
// Does not call the original, so the constant alone proves that the replacement was reached.
DWORD WINAPI TickReplacement() { return 424242; }

TEST(HookExport, ASystemExportWithItsRealPrologue) {
  // An export of the real system DLL that nothing in this test program
  // relies on.
  HMODULE kernelbase = ::GetModuleHandleW(L"kernelbase.dll");
  ASSERT_TRUE(kernelbase);
  auto fn = reinterpret_cast<GetTickCountFn>(reinterpret_cast<void*>(::GetProcAddress(kernelbase, "GetTickCount")));
  ASSERT_TRUE(fn);
  // A refusal depends on the code of the system at hand and says nothing against the hooking
  // layer, so the test is skipped rather than failed.
  if (!HookExportTyped<GetTickCountFn>(kernelbase, "GetTickCount", TickReplacement, &g_tick_original)) {
    GTEST_SKIP() << "this system's GetTickCount is too short to patch";
  }
  EXPECT_EQ(fn(), 424242u);
  EXPECT_NE(g_tick_original(), 424242u);
}

// Threads that are already calling an export while it is hooked: every call
// reaches either the function itself or the replacement, and the replacement
// always finds the system function in its slot. Each round hooks a fresh
// copy of the fixture DLL, so that the export is hooked afresh every time.
BinaryFn g_race_slot = nullptr;
std::atomic<int> g_race_empty_slot{0};
int __cdecl RaceReplacement(int a, int b) {
  // The volatile read makes this exactly one load from memory, so the null check and the call
  // below use the same pointer even if the slot is filled in between.
  BinaryFn system = *static_cast<BinaryFn volatile*>(&g_race_slot);
  if (!system) {
    ++g_race_empty_slot;
    // The result is also neither of the two right sums, so the caller counts it as wrong too.
    return -1;
  }
  // If the slot still held the hooked export, this call would come back here and add 1000 again,
  // giving for instance 2003 for 1 + 2.
  return 1000 + system(a, b);
}

struct RaceCase {
  const char* name;
  bool slot_starts_as_export;  // as the WinINet slots do; the registry slots start empty
};

// Found by GoogleTest through argument-dependent lookup; without it a failure would print the case
// as raw bytes.
void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class HookRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(HookRace, ThreadsCallingTheExportWhileItIsHookedAlwaysReachTheSystemFunction) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  wchar_t fixture[MAX_PATH];
  ::GetModuleFileNameW(Fixture(), fixture, MAX_PATH);
  constexpr int kRounds = 20;
  constexpr int kThreads = 3;
  int wrong_results = 0;
  // The counter is global and both cases use it, so each starts from zero.
  g_race_empty_slot = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The round number gives each copy a path of its own: Windows tells modules apart by path and
    // would otherwise hand back one that is still loaded.
    std::wstring copy = std::wstring(temp) + L"quillent_hook_race_" + std::to_wstring(::GetCurrentProcessId()) +
                        L"_" + std::to_wstring(round) + L".dll";
    ASSERT_TRUE(::CopyFileW(fixture, copy.c_str(), FALSE));
    HMODULE module = ::LoadLibraryW(copy.c_str());
    ASSERT_TRUE(module);
    auto add = reinterpret_cast<BinaryFn>(reinterpret_cast<void*>(::GetProcAddress(module, "one_step_add")));
    ASSERT_TRUE(add);
    // Set before the threads start, since a caller may enter the replacement as soon as the jump
    // is written.
    g_race_slot = GetParam().slot_starts_as_export ? add : nullptr;

    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      // t is taken by value because the loop changes it. The rest is taken by reference, which
      // holds because the threads are joined before these variables go out of scope.
      callers.emplace_back([&, t] {
        ++running;
        for (int i = 0; !stop.load(); ++i) {
          int r = add(t, i & 0xFF);
          // Either sum is right, depending on whether the call came before or after the jump: for
          // t = 2 and i = 300, b is 44 and the result 46 or 1046.
          if (r != t + (i & 0xFF) && r != 1000 + t + (i & 0xFF)) ++wrong;
        }
      });
    }
    while (running.load() < kThreads) ::Sleep(0);
    // Waiting for all the threads first ensures that the hook goes in while they are calling, not
    // before they begin.
    ASSERT_TRUE(HookExportTyped<BinaryFn>(module, "one_step_add", RaceReplacement, &g_race_slot));
    ::Sleep(2);
    stop = true;
    // Joined before the DLL is freed, as the threads run code inside it.
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(add(1, 2), 1003);
    wrong_results += wrong.load();
    ::FreeLibrary(module);
    ::DeleteFileW(copy.c_str());
  }
  EXPECT_EQ(g_race_empty_slot.load(), 0) << "calls reached the replacement before its slot was filled";
  EXPECT_EQ(wrong_results, 0) << "calls looped back into the replacement through its slot";
}

INSTANTIATE_TEST_SUITE_P(Slots, HookRace,
                         ::testing::Values(RaceCase{"EmptySlot", false}, RaceCase{"SlotHoldsTheExport", true}),
                         [](const ::testing::TestParamInfo<RaceCase>& info) { return info.param.name; });

// The program's own installs, in a process whose threads are calling the
// exports they hook: run often enough that a gap shows.
DWORD RunRaceProbe(const wchar_t* kind) {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring exe(path, n);
  exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"hook_race_probe.exe";
  std::wstring cmd = L"\"" + exe + L"\" " + kind;
  std::vector<wchar_t> line(cmd.begin(), cmd.end());
  line.push_back(0);
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 0xFFFFFFFF;
  ::CloseHandle(pi.hThread);
  DWORD code = 0xFFFFFFFE;
  // The probe's hooks are bounded by this wait, not by the watch.
  hook_watch::Pause();
  if (::WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) ::GetExitCodeProcess(pi.hProcess, &code);
  else ::TerminateProcess(pi.hProcess, code);
  ::CloseHandle(pi.hProcess);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  hook_watch::Step(std::string(test->test_suite_name()) + "." + test->name() + ", after a probe run");
  return code;
}

// Threads calling a function without pause while it is hooked are often
// stopped between the instructions the jump replaces: each must go on from
// the trampoline, never from the middle of the jump. Each probe run hooks
// 60 fresh copies of the function; a run found threads between the replaced
// instructions over a hundred times.
TEST(HookWhileThreadsRunTheFirstBytes, NoThreadFaultsOrGoesAstray) {
  for (int run = 0; run < 3; ++run) {
    DWORD code = RunRaceProbe(L"prologue");
    // The known codes are checked before the test for 0, so that a failure names its cause; what
    // is left for the last line is the code of a fault.
    ASSERT_NE(code, 0xFFFFFFFFu) << "the probe could not be started";
    ASSERT_NE(code, 0xFFFFFFFEu) << "the probe did not end within 20 s";
    ASSERT_NE(code, 3u) << "the probe found no fixture function to hook";
    ASSERT_NE(code, 2u) << "run " << run << ": a call gave a wrong result";
    ASSERT_EQ(code, 0u) << "run " << run << " ended with code 0x" << std::hex << code;
  }
}

// Threads that allocate and free while hooks go in are often suspended
// holding the heap's lock: nothing the install does while they are
// suspended may wait for it. 200 installs hung 3 runs out of 3 when the
// list of suspended threads was freed before they were resumed.
TEST(HookWhileThreadsAllocate, EveryInstallComesBack) {
  for (int run = 0; run < 3; ++run) {
    DWORD code = RunRaceProbe(L"allocating");
    ASSERT_NE(code, 0xFFFFFFFFu) << "the probe could not be started";
    ASSERT_NE(code, 0xFFFFFFFEu) << "run " << run << ": the probe hung installing its hooks (not ended within 20 s)";
    ASSERT_NE(code, 3u) << "the probe found no fixture function to hook";
    ASSERT_EQ(code, 0u) << "run " << run << " ended with code 0x" << std::hex << code;
  }
}

class ProgramHookRace : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(ProgramHookRace, InstallingWhileThreadsCallTheExportsNeverFaults) {
  // Each run is a new process, because the probe installs its hooks once and then ends. For these
  // two kinds it does not check what the calls return, so a fault or a hang is what fails here.
  for (int run = 0; run < 20; ++run) {
    DWORD code = RunRaceProbe(GetParam());
    ASSERT_NE(code, 0xFFFFFFFFu) << "the probe could not be started";
    ASSERT_NE(code, 0xFFFFFFFEu) << "the probe did not end within 20 s";
    ASSERT_EQ(code, 0u) << "run " << run << " ended with code 0x" << std::hex << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Hooks, ProgramHookRace, ::testing::Values(L"registry", L"wininet"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           // The parameter is a pointer; building a string from it compares the
                           // text instead of the addresses.
                           return std::wstring(info.param) == L"registry" ? std::string("Registry")
                                                                           : std::string("WinINet");
                         });

}  // namespace
