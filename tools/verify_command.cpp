#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "crypto/base64.hpp"
#include "crypto/minisign.hpp"
#include "tools/command.hpp"
#include "update/signed_version.hpp"

namespace qm::tools {
namespace {

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return bytes;
}

// The package goes to the check in blocks, never whole: a request this large
// bypasses the stream's own buffer and reads straight into ours, and a block
// this small is still in the processor's cache when the hash reads it (a
// 1 MiB block went out to memory and back: three times the system time).
bool feedFile(std::ifstream& file, crypto::PackageSignatureCheck& check) {
  std::vector<std::uint8_t> block(std::size_t{64} << 10);
  while (file) {
    file.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    check.update(std::span(block).first(static_cast<std::size_t>(file.gcount())));
  }
  return !file.bad();
}

// An existing file is a plain .pub or .minisig file and is Base64-encoded as
// the manifest and the build setting carry it; anything else already is that
// Base64 text.
std::optional<std::string> manifestForm(const std::string& value) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(value, error)) return value;
  const auto bytes = readFile(value);
  if (!bytes) return std::nullopt;
  return crypto::encodeBase64(*bytes);
}

}  // namespace

int runVerify(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  constexpr std::string_view usage =
      "usage: quillmere-tool verify --pubkey <base64 text or .pub file> --signature <base64 text or .minisig file> "
      "[--version VERSION] FILE\n";
  std::optional<std::string> pubkey;
  std::optional<std::string> signature;
  std::optional<std::string> version;
  std::optional<std::string> package;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--pubkey" || args[i] == "--signature" || args[i] == "--version") && i + 1 < args.size()) {
      (args[i] == "--pubkey" ? pubkey : args[i] == "--signature" ? signature : version) = args[i + 1];
      ++i;
    } else if (!package && !args[i].starts_with("--")) {
      package = args[i];
    } else {
      err << usage;
      return 2;
    }
  }
  if (!pubkey || !signature || !package) {
    err << usage;
    return 2;
  }

  const auto pubkeyText = manifestForm(*pubkey);
  if (!pubkeyText) {
    err << "error: cannot read " << *pubkey << "\n";
    return 1;
  }
  const auto signatureText = manifestForm(*signature);
  if (!signatureText) {
    err << "error: cannot read " << *signature << "\n";
    return 1;
  }
  std::ifstream file(*package, std::ios::binary);
  if (!file) {
    err << "error: cannot read " << *package << "\n";
    return 1;
  }
  auto check = crypto::PackageSignatureCheck::start(*signatureText, *pubkeyText);
  if (!check) {
    err << "error: " << check.error().message << "\n";
    return 1;
  }
  if (!feedFile(file, *check)) {
    err << "error: cannot read " << *package << "\n";
    return 1;
  }
  const auto verified = check->finish();
  if (!verified) {
    err << "error: " << verified.error().message << "\n";
    return 1;
  }
  // With a version, the package must also pass as that release the way the
  // client takes it: its trusted comment must name that version.
  if (version) {
    if (auto signedFor = update::checkSignedVersion(verified->trustedComment, *version); !signedFor) {
      err << "error: " << signedFor.error().message << "\n";
      return 1;
    }
  }
  out << "verified\n";
  return 0;
}

}  // namespace qm::tools
