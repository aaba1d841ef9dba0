// The main of every test program: GoogleTest's, with one difference. When
// the set-up of a global test environment fails or skips, GoogleTest marks
// every test skipped, and CTest, which reads "[  SKIPPED ]" as a skip,
// would count a program that tested nothing as passing. Such a program ends
// here instead, with the set-up's reason and a failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SetUpMustSucceed final : public ::testing::EmptyTestEventListener {
 public:
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& unit) override {
    const ::testing::TestResult& setUp = unit.ad_hoc_test_result();
    if (!setUp.Failed() && !setUp.Skipped()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "FAILED: the test environment was not set up, so no test ran\n");
    for (int i = 0; i < setUp.total_part_count(); ++i) {
      const auto& part = setUp.GetTestPartResult(i);
      if (part.failed() || part.skipped()) {
        std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                     part.message());
      }
    }
    std::fflush(stderr);
    std::_Exit(1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SetUpMustSucceed);
  return RUN_ALL_TESTS();
}
