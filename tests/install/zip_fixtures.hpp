// ZIP archives made by Info-ZIP's zip and Python's zipfile at build time
// (tests/install/make_zip_fixtures.py), by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qm::update::test {

[[nodiscard]] const std::map<std::string, std::vector<std::uint8_t>>& zipFixtures();

}  // namespace qm::update::test
