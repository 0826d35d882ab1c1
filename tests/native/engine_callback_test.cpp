// Which status callback a registration installs, by where it comes from and
// what the engine registered before.
#include <gtest/gtest.h>

#include "network/engine_callback.h"

namespace {

// They serve as addresses only; the values are never set or read in these tests.
int engine_a, engine_b;  // stand-ins for two callback addresses

struct ChoiceCase {
  const char* what;
  bool from_urlmon;
  const void* saved;
  const void* incoming;
  // With substitute the wrapper is installed in place of incoming; with save, incoming is to be
  // remembered for later calls.
  bool substitute;
  bool save;
};

class EngineCallbackTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(EngineCallbackTable, Chooses) {
  const ChoiceCase& c = GetParam();
  EngineCallbackChoice choice = ChooseEngineCallback(c.from_urlmon, c.saved, c.incoming);
  EXPECT_EQ(choice.substitute, c.substitute) << c.what;
  EXPECT_EQ(choice.save, c.save) << c.what;
}

// Wrapping needs three things: a call from urlmon, a callback that isn't null, and either nothing
// saved yet or the same address saved. Saving happens only when nothing was saved, so with
// engine_a kept, engine_b is neither wrapped nor takes its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineCallbackTable,
    ::testing::Values(ChoiceCase{"urlmon's first callback is kept and wrapped", true, nullptr, &engine_a, true, true},
                      ChoiceCase{"the same callback again is wrapped again", true, &engine_a, &engine_a, true, false},
                      ChoiceCase{"another urlmon callback goes through", true, &engine_a, &engine_b, false, false},
                      ChoiceCase{"a null callback goes through and saves nothing", true, nullptr, nullptr, false,
                                 false},
                      ChoiceCase{"a null callback after one was kept", true, &engine_a, nullptr, false, false},
                      ChoiceCase{"callers outside urlmon are left alone", false, nullptr, &engine_a, false, false},
                      ChoiceCase{"even with the kept callback", false, &engine_a, &engine_a, false, false}));

}  // namespace
