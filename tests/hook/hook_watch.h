// Keeps watch, from another process, over a test program that installs
// hooks. A hooking thread that never comes back (one that suspended itself,
// or waits for a lock a suspended thread holds) has every other thread of
// the process suspended with it, so no thread of the program could say so.
// Linked into a test program, it watches the program from its start: when
// a step (a suite's set-up, a test, what follows it) has not given way to
// the next within kLimitMs, the watcher prints what was running and ends
// the program.
#pragma once

#include <string>

namespace hook_watch {

constexpr unsigned kLimitMs = 15000;

// The test's work from here on, named in the message.
void Step(const std::string& what);
// The test now waits on something of its own with a bound (a child
// process): not watched until the next Step.
void Pause();

}  // namespace hook_watch
