// A point in time as seconds since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>

class KTime {
 public:
  // The current time.
  KTime();
  // A given value, kept only when it is in range (see Sanitize).
  explicit KTime(int64_t seconds);
  virtual ~KTime();

  int64_t seconds() const { return seconds_; }

  // The largest value the C runtime's 64-bit time functions accept.
  static constexpr int64_t kLatest = 32535244798LL;
  // A value outside 0..kLatest becomes 2000-01-01 00:00:00 local time.
  static int64_t Sanitize(int64_t seconds);

 private:
  int64_t seconds_;
};
