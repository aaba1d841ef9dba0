// The release manifest reader, pub_date and rollout included: any body
// either yields a manifest or an error, never a crash.
#include <string_view>

#include "update/date_time.hpp"
#include "update/release_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)qm::update::parseRfc3339(body);
  auto document = qm::update::readManifestDocument(body);
  if (!document) return 0;
  (void)qm::update::interpretManifest(*document);
  // As a build with staged rollouts reads it: a rollout it accepts is a
  // percentage.
  const auto withRollout = qm::update::interpretManifest(*document, {.rollout = true});
  if (withRollout && withRollout->rollout && *withRollout->rollout > 100) __builtin_trap();
  return 0;
}
