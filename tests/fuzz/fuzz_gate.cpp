// Page message intake at the permission gate: nothing a page sends from the
// service's origin may ever be answered with a result.
#include <cstdlib>
#include <sstream>

#include "tests/fuzz/fuzz_input.hpp"
#include "webhost/permission_gate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::ostringstream diagnostics;
  static constexpr std::string_view expectedKey = "0123456789abcdefghij";
  static const qm::webhost::PermissionGate gate(qm::webhost::builtInPermissionSet(), std::string(expectedKey),
                                                [](std::string_view line) { diagnostics << line << '\n'; });
  diagnostics.str({});
  const auto fields = qm::fuzz::splitFields(data, size, '\n', 2);
  const std::string_view source = fields.size() == 2 ? fields[0] : std::string_view("https://quillmere.com/");
  const auto reply = gate.receivePageMessage(fields.back(), source, "main");
  if (reply && reply->reply.kind == qm::webhost::ReplyKind::Result && source.starts_with("https://quillmere.com")) {
    std::abort();
  }
  // The diagnostic names the received key, never the expected one: the
  // expected key may appear in it only where the page itself sent that text.
  const bool pageSentTheKeyText = fields.back().find(expectedKey) != std::string_view::npos;
  if (!pageSentTheKeyText && diagnostics.str().find(expectedKey) != std::string::npos) std::abort();
  return 0;
}
