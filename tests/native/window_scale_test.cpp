// Which system function gives the display scale, by ntdll's version.
#include <gtest/gtest.h>

#include "frame/window_scale.h"

namespace {

// Runs a table of version numbers through ScaleSourceFor and compares each answer with the
// expected source. Rows sit on both sides of the changes: 6.1 build 7599 to 7600, 6.2 to 6.3, and
// 10.0 build 14954 to 14955.
struct SourceCase {
  unsigned major, minor, build;
  ScaleSource source;
};

TEST(ScaleSourceFor, FollowsTheVersionThresholds) {
  // Major and minor outrank the build: 10.1 and 11.0 with build 0 still give kWindowDpi, though 0
  // is below 14955.
  const SourceCase cases[] = {
      {0, 0, 0, ScaleSource::kNone},
      {5, 1, 2600, ScaleSource::kNone},
      {6, 0, 9999, ScaleSource::kNone},
      {6, 1, 7599, ScaleSource::kNone},
      {6, 1, 7600, ScaleSource::kDeviceContext},
      {6, 1, 7601, ScaleSource::kDeviceContext},  // what Wine reports by default
      {6, 2, 9200, ScaleSource::kDeviceContext},
      {6, 3, 0, ScaleSource::kMonitorDpi},
      {6, 3, 9600, ScaleSource::kMonitorDpi},
      {10, 0, 10240, ScaleSource::kMonitorDpi},
      {10, 0, 14954, ScaleSource::kMonitorDpi},
      {10, 0, 14955, ScaleSource::kWindowDpi},
      {10, 0, 19041, ScaleSource::kWindowDpi},
      {10, 1, 0, ScaleSource::kWindowDpi},
      {11, 0, 0, ScaleSource::kWindowDpi},
  };
  for (const SourceCase& c : cases)
    EXPECT_EQ(ScaleSourceFor(c.major, c.minor, c.build), c.source)
        << c.major << "." << c.minor << "." << c.build;
}

}  // namespace
