// A trial start of a downloaded host before it takes the installed one's
// place: the program is started as the browser starts it (the extension's
// origin as its argument, pipes as its standard handles) plus the switch
// "trial", is sent a host_ping and must answer it with a well-formed
// client_common_response to that ping, and must then end by itself with
// extension mode's exit code once its input is closed. Runs on the thread
// that serves host_update; every wait on the program is bounded. The
// program and everything it starts run in a job that ends them all when
// the trial is over, and when the process that tries them ends, however
// it ends.
#pragma once

#include <cstdint>

#include "util/file_path.h"

// How long the program has to answer the ping, and how long it then has to
// end by itself once its input is closed (a host ends within a fraction of
// a second; the rest is room for a busy machine).
const uint32_t kTrialAnswerMs = 10000;
const uint32_t kTrialEndMs = 5000;

// The switch that marks a trial start: a host started with it changes
// nothing that lasts (its start-up writes no settings and removes no
// leftovers).
extern const wchar_t kTrialSwitch[];  // "trial"
// The exit code a host ends with when its input closes.
const uint32_t kHostExitCode = 1;

bool TrialStartAnswersPing(const FilePath& exe);
