// URL parsing and serialisation: whatever parses must serialise to a text
// that parses again to the same URL (the Standard's idempotence).
#include <array>
#include <cstdlib>

#include "url/url.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qm::url::Url;
  const auto fields = qm::fuzz::splitFields(data, size, '\n', 2);
  auto base = Url::parse(fields.size() == 2 ? fields[0] : std::string_view("https://quillmere.com/a/b?c#d"));
  const std::string_view input = fields.back();
  const std::array<const Url*, 2> bases{nullptr, base ? &*base : nullptr};
  for (const Url* against : bases) {
    auto url = Url::parse(input, against);
    if (!url) continue;
    auto again = Url::parse(url->href());
    if (!again || again->href() != url->href()) std::abort();
    if (again->pathname() != url->pathname() || again->host() != url->host() || again->search() != url->search()) {
      std::abort();
    }
  }
  return 0;
}
