// minisign key and signature parsing plus verification, with the fields
// separated by NUL bytes: package, signature text, public key text.
#include "crypto/minisign.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = qm::fuzz::splitFields(data, size, '\0', 3);
  if (fields.size() != 3) return 0;
  const auto package = std::span(reinterpret_cast<const std::uint8_t*>(fields[0].data()), fields[0].size());
  (void)qm::crypto::verifyPackageSignature(package, fields[1], fields[2]);
  return 0;
}
