// "domain to ASCII" of the URL Standard: UTS #46 ToASCII with
// UseSTD3ASCIIRules=false, CheckHyphens=false, CheckBidi=true,
// CheckJoiners=true, Transitional_Processing=false, VerifyDnsLength=false.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::url {

struct IdnaError {
  std::string message;
};

// domain is UTF-8 text. The result is ASCII; the URL host parser checks it
// for emptiness and forbidden domain code points.
[[nodiscard]] std::expected<std::string, IdnaError> domainToAscii(std::string_view domain);

}  // namespace qm::url
