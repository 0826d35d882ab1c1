/*
 * Holds a count of seconds that both constructors pass through Sanitize, so an out-of-range value
 * is replaced before it is stored.
 */
#include "util/ktime.h"

#include <ctime>

namespace {

int64_t Now() {
#ifdef _WIN32
  return static_cast<int64_t>(_time64(nullptr));
#else
  return static_cast<int64_t>(std::time(nullptr));
#endif
}

int64_t Year2000Local() {
  std::tm start = {};
  // tm_year counts from 1900, so 100 means 2000.
  start.tm_year = 100;
  start.tm_mon = 0;
  start.tm_mday = 1;
  // A negative value leaves it to the library whether daylight saving applies.
  start.tm_isdst = -1;
#ifdef _WIN32
  return static_cast<int64_t>(_mktime64(&start));
#else
  return static_cast<int64_t>(std::mktime(&start));
#endif
}

}  // namespace

KTime::KTime() : seconds_(Sanitize(Now())) {}

KTime::KTime(int64_t seconds) : seconds_(Sanitize(seconds)) {}

KTime::~KTime() = default;

int64_t KTime::Sanitize(int64_t seconds) {
  if (seconds >= 0 && seconds <= kLatest) return seconds;
  return Year2000Local();
}
