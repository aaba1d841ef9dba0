// Reads JSON lines [input, base or null] and writes one JSON line per input
// with the parsed URL's components, or {"failure": true, "error": message}. The differential
// test feeds it the same inputs as Node's URL.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

nlohmann::json describe(const std::string& input, const nlohmann::json& base) {
  using qm::url::Url;
  const auto failure = [](const qm::url::UrlError& error) {
    return nlohmann::json{{"failure", true}, {"error", error.message}};
  };
  std::optional<Url> baseUrl;
  if (base.is_string()) {
    auto parsed = Url::parse(base.get<std::string>());
    if (!parsed) return failure(parsed.error());
    baseUrl = std::move(*parsed);
  }
  auto url = Url::parse(input, baseUrl ? &*baseUrl : nullptr);
  if (!url) return failure(url.error());
  return {{"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
          {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
          {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
          {"hash", url->hash()}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto item = nlohmann::json::parse(line, nullptr, false);
    if (item.is_discarded() || !item.is_array() || item.size() != 2 || !item[0].is_string()) {
      std::cerr << "url_batch: bad input line: " << line << "\n";
      return 2;
    }
    std::cout
        << describe(item[0].get<std::string>(), item[1]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        << "\n";
  }
  return 0;
}
