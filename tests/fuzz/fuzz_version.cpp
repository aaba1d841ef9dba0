// The version grammar and order: canonical text round-trips, and the order
// is antisymmetric and transitive on any three versions.
#include <cstdlib>

#include "tests/fuzz/fuzz_input.hpp"
#include "semver/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qm::semver::Version;
  const auto fields = qm::fuzz::splitFields(data, size, '\n', 3);
  std::vector<Version> versions;
  for (auto field : fields) {
    auto version = Version::parse(field);
    if (!version) continue;
    auto again = Version::parse(version->text());
    if (!again || *again != *version || again->text() != version->text()) std::abort();
    versions.push_back(*version);
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      if ((a < b) != (b > a) || ((a == b) && (a <=> b) != 0)) std::abort();
      for (const auto& c : versions) {
        if (a <= b && b <= c && !(a <= c)) std::abort();
      }
    }
  }
  return 0;
}
