// A test program whose global environment fails (QM_PROBE_SETUP=fail) or
// skips (=skip) its set-up, for check_setup_failure.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

class Server : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* mode = std::getenv("QM_PROBE_SETUP");
    if (mode != nullptr && std::string_view(mode) == "fail") FAIL() << "port 1 in use by another process";
    if (mode != nullptr && std::string_view(mode) == "skip") GTEST_SKIP() << "the server did not start";
  }
};
[[maybe_unused]] auto* const server = ::testing::AddGlobalTestEnvironment(new Server);

TEST(Probe, Passes) { SUCCEED(); }

}  // namespace
