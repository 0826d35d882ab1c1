// A trial start of a downloaded host before it takes the installed one's
// place: the program is started as the browser starts it (the extension's
// origin as its argument, pipes as its standard handles), is sent a
// host_ping and must answer it with a well-formed client_common_response.
// Runs on the thread that serves host_update; every wait on the program is
// bounded, and the program is killed once its bound has passed.
#pragma once

#include <cstdint>

#include "util/file_path.h"

// How long the program has to answer the ping, and how long it then has to
// end by itself once its input is closed.
const uint32_t kTrialAnswerMs = 10000;
const uint32_t kTrialEndMs = 3000;

bool TrialStartAnswersPing(const FilePath& exe);
