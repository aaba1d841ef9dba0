/*
 * Checks package signature verification end to end, from the Base64 form of the signature and key
 * files down to the curve check. Most tests start from a fixture that verifies, change one thing
 * in its text, in a decoded record or in the package, and compare the kind of error and often its
 * message. The helpers split a file text into lines, edit a record and join the lines again, and
 * verify() then adds the outer Base64. Several cases carry two faults at once to fix the order in
 * which checks report.
 */
#include "crypto/minisign.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "crypto/base64.hpp"
#include "crypto/minisign_lines.hpp"
#include "tests/crypto/hex.hpp"
#include "tests/crypto/minisign_fixtures.hpp"

namespace qm::crypto {
namespace {

using Kind = SignatureErrorKind;

// The package the fixtures were made for (see make_minisign_fixtures.sh).
std::vector<std::uint8_t> package() {
  std::vector<std::uint8_t> bytes(4099);
  // The fixture signatures cover exactly these bytes, so a change to the length or the formula
  // makes every accepting test fail. The sequence starts 7, 138, 13. The length is 32 blocks of
  // 128 bytes plus 3, so the last block is a partial one.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + 7) % 256);
  return bytes;
}

// As the manifest and the build setting carry them: Base64 of the whole file.
std::string manifestForm(std::string_view fileText) { return encodeBase64(testing::bytesOf(fileText)); }

// Copies the views into strings of their own, so that tests can edit lines without touching the
// fixture. The line endings are lost here, and joinLines() chooses new ones.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  for (const auto line : splitLines(text)) lines.emplace_back(line);
  return lines;
}

// Puts the ending after every line, the last one included: "a" and "b" become "a\nb\n".
std::string joinLines(const std::vector<std::string>& lines, std::string_view ending = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + std::string(ending);
  return text;
}

// Rewrites the Base64 record on line `index` of a file text.
std::string editRecord(std::string_view text, std::size_t index,
                       const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  // The record is encoded again after the edit, so its Base64 stays canonical and a refusal comes
  // from the changed bytes. An index past the last line throws from at().
  auto lines = linesOf(text);
  auto record = decodeBase64(lines.at(index)).value();
  edit(record);
  lines.at(index) = encodeBase64(record);
  return joinLines(lines);
}

// A plain copy of the result, so that a test can compare the kind with std::nullopt or an error
// kind without first asking whether there is an error.
struct Outcome {
  std::optional<Kind> kind;  // nothing: verified
  std::string message;
};

// Both texts get a valid outer Base64 layer here, so callers reach the checks beneath it. Tests of
// the outer layer itself call verifyPackageSignature() directly.
Outcome verify(std::span<const std::uint8_t> bytes, std::string_view signatureText, std::string_view keyText) {
  const auto result = verifyPackageSignature(bytes, manifestForm(signatureText), manifestForm(keyText));
  if (result) return {};
  return {result.error().kind, result.error().message};
}

// These messages are compared in full, so rewording one in the implementation must be matched
// here.
constexpr std::string_view verificationFailed = "The signature verification failed";
constexpr std::string_view invalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported = "This signature algorithm is not supported by this implementation";
constexpr std::string_view differentKey = "The signature was created with a different key than the one provided";

TEST(Minisign, VerifiesRealSignaturesInBothModes) {
  for (const auto* signature : {fixtures::prehashedSignatureA, fixtures::legacySignatureA}) {
    const auto outcome = verify(package(), signature, fixtures::publicKeyA);
    EXPECT_EQ(outcome.kind, std::nullopt) << outcome.message << "\n" << signature;
  }
}

TEST(Minisign, RefusesAChangedPackageInBothModes) {
  for (const auto* signature : {fixtures::prehashedSignatureA, fixtures::legacySignatureA}) {
    // The offsets are the first byte, the start of block 16 (2048 / 128) and the last byte, which
    // lies in the partial block at the end.
    for (const std::size_t at : {std::size_t{0}, std::size_t{2048}, std::size_t{4098}}) {
      auto bytes = package();
      bytes[at] ^= 0x01;
      const auto outcome = verify(bytes, signature, fixtures::publicKeyA);
      EXPECT_EQ(outcome.kind, Kind::SignatureInvalid) << at;
      EXPECT_EQ(outcome.message, verificationFailed);
    }
    // An appended zero byte must count too, although it looks like padding.
    auto longer = package();
    longer.push_back(0);
    EXPECT_EQ(verify(longer, signature, fixtures::publicKeyA).kind, Kind::SignatureInvalid);
  }
}

// The package in pieces of several sizes, among them ones that straddle the
// 128-byte blocks of both hashes: each verifies, and a piece that goes
// missing is noticed.
TEST(Minisign, VerifiesAPackageFedInPiecesInBothModes) {
  const auto bytes = package();
  for (const auto* signature : {fixtures::prehashedSignatureA, fixtures::legacySignatureA}) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{1000}, std::size_t{4099}}) {
      for (const bool dropOne : {false, true}) {
        // A check gathers state from each update(), so every combination of piece size and
        // omission starts a new one.
        auto check = PackageSignatureCheck::start(manifestForm(signature), manifestForm(fixtures::publicKeyA));
        ASSERT_TRUE(check) << check.error().message;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
          // The piece that starts at offset `piece` is the second one. With pieces of 1000, bytes
          // 1000 to 1999 are left out.
          if (dropOne && at == piece) continue;
          // The last piece may be shorter: with pieces of 1000, the one at 4000 has 99 bytes.
          check->update(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
        }
        const auto outcome = check->finish();
        // A piece of 4099 is the whole package, so there is no second piece to leave out and the
        // check must still succeed.
        if (dropOne && piece < bytes.size()) {
          EXPECT_FALSE(outcome) << "pieces of " << piece << " without the second";
        } else {
          EXPECT_TRUE(outcome) << "pieces of " << piece << ": " << outcome.error().message;
        }
      }
    }
  }
}

TEST(Minisign, RefusesAChangedTrustedCommentThoughThePackageSignatureHolds) {
  for (const auto* signature : {fixtures::prehashedSignatureA, fixtures::legacySignatureA}) {
    auto lines = linesOf(signature);
    lines[2].back() ^= 0x01;
    const auto outcome = verify(package(), joinLines(lines), fixtures::publicKeyA);
    EXPECT_EQ(outcome.kind, Kind::SignatureInvalid);
    EXPECT_EQ(outcome.message, verificationFailed);
  }
}

TEST(Minisign, ReportsAnotherKeyBeforeLookingAtTheSignature) {
  EXPECT_EQ(verify(package(), fixtures::signatureB, fixtures::publicKeyA).message, differentKey);
  EXPECT_EQ(verify(package(), fixtures::prehashedSignatureA, fixtures::publicKeyB).kind, Kind::KeyMismatch);
  // Even a signature that could never verify (S far above L) is reported as
  // another key's: the key ids are compared first.
  const auto garbled = editRecord(fixtures::signatureB, 1, [](auto& record) { record[73] = 0xFF; });
  // Byte 73 is the last of the record and the most significant byte of S, which is stored in
  // little-endian order. The package is empty here as well, and the key mismatch is still what
  // gets reported.
  EXPECT_EQ(verify({}, garbled, fixtures::publicKeyA).kind, Kind::KeyMismatch);
}

// Changes of the signature file text and their outcome under key A.
struct SignatureTextCase {
  // More than a label: a name that starts with "legacy" makes the test begin from the legacy
  // fixture instead of the pre-hashed one.
  std::string name;
  // Receives the whole text of the signature file and returns the changed text, before the outer
  // Base64 is added.
  std::function<std::string(std::string_view)> change;
  // Nothing means that the changed text must still verify.
  std::optional<Kind> kind;
  // Compared only when a kind is set, so accepted cases leave it empty.
  std::string_view message;
};

TEST(Minisign, ReadsTheSignatureFileTextByItsLineRules) {
  // The lines by index are 0 the untrusted comment, 1 the signature record, 2 the trusted comment
  // and 3 the global signature. The signature record holds two algorithm bytes, eight key id bytes
  // and 64 signature bytes, 74 in all.
  const SignatureTextCase cases[] = {
      {"CR LF line endings", [](auto text) { return joinLines(linesOf(text), "\r\n"); }, std::nullopt, ""},
      {"no final line feed",
       [](auto text) {
         auto joined = joinLines(linesOf(text));
         // joinLines() ends the text with a line feed, and this removes just that one.
         joined.pop_back();
         return joined;
       },
       std::nullopt, ""},
      {"empty untrusted comment",
       [](auto text) {
         auto lines = linesOf(text);
         // The line is emptied, not removed: the text now begins with a line feed, which still
         // counts as a first line, so the others keep their places.
         lines[0].clear();
         return joinLines(lines);
       },
       std::nullopt, ""},
      {"lines after the fourth", [](auto text) { return std::string(text) + "more\n\xc3\xa9 and more\r\n\n"; },
       std::nullopt, ""},
      {"only three lines",
       [](auto text) {
         auto lines = linesOf(text);
         lines.pop_back();
         return joinLines(lines);
       },
       Kind::Minisign, invalidEncoding},
      {"untrusted comment missing",
       [](auto text) {
         auto lines = linesOf(text);
         // Removing the line moves the others up, so the trusted comment now stands where the
         // signature record is expected.
         lines.erase(lines.begin());
         return joinLines(lines);
       },
       Kind::Minisign, invalidEncoding},
      {"empty text", [](auto) { return std::string(); }, Kind::Minisign, invalidEncoding},
      {"trailing space after the signature record",
       [](auto text) {
         auto lines = linesOf(text);
         // A bad symbol in an inner record is reported as Kind::Minisign. Kind::Base64 is kept for
         // the outer layer.
         lines[1] += " ";
         return joinLines(lines);
       },
       Kind::Minisign, invalidEncoding},
      {"signature record one byte short",
       [](auto text) { return editRecord(text, 1, [](auto& record) { record.pop_back(); }); }, Kind::Minisign,
       invalidEncoding},
      {"global signature one byte long",
       [](auto text) { return editRecord(text, 3, [](auto& record) { record.push_back(0); }); }, Kind::Minisign,
       invalidEncoding},
      {"trusted comment prefix without its space",
       [](auto text) {
         auto lines = linesOf(text);
         // "trusted comment:" has 16 characters, so index 16 is the space after the colon.
         lines[2].erase(16, 1);
         return joinLines(lines);
       },
       Kind::Minisign, invalidEncoding},
      {"trusted comment line too short",
       [](auto text) {
         auto lines = linesOf(text);
         // These 16 characters are one fewer than the prefix with its space, so the line ends
         // before the prefix does.
         lines[2] = "trusted comment:";
         return joinLines(lines);
       },
       Kind::Minisign, invalidEncoding},
      {"algorithm 0x45 0x78", [](auto text) { return editRecord(text, 1, [](auto& record) { record[1] = 0x78; }); },
       Kind::UnsupportedAlgorithm, unsupported},
      {"algorithm checked only after the lengths",
       [](auto text) {
         // Two faults at once: the unknown algorithm alone would give UnsupportedAlgorithm, but
         // the short global signature is reported instead.
         const auto edited = editRecord(text, 1, [](auto& record) { record[1] = 0x78; });
         return editRecord(edited, 3, [](auto& record) { record.pop_back(); });
       },
       Kind::Minisign, invalidEncoding},
      {"unsupported algorithm reported before another key",
       [](auto text) {
         return editRecord(text, 1, [](auto& record) {
           // Byte 0 belongs to the algorithm and byte 2 to the key id, so both checks would refuse
           // this record; the algorithm must win.
           record[0] = 0x46;
           record[2] ^= 0xFF;
         });
       },
       Kind::UnsupportedAlgorithm, unsupported},
      {"legacy record claiming to be pre-hashed",
       [](auto text) { return editRecord(text, 1, [](auto& record) { record[1] = 'D'; }); }, Kind::SignatureInvalid,
       verificationFailed},
  };
  for (const auto& c : cases) {
    // Only the legacy record can make a false claim to be pre-hashed. With "ED" in place of "Ed"
    // its signature is checked against the hash of the package, not the package itself, and fails.
    const auto* base = c.name.starts_with("legacy") ? fixtures::legacySignatureA : fixtures::prehashedSignatureA;
    const auto outcome = verify(package(), c.change(base), fixtures::publicKeyA);
    EXPECT_EQ(outcome.kind, c.kind) << c.name << ": " << outcome.message;
    if (c.kind) {
      EXPECT_EQ(outcome.message, c.message) << c.name;
    }
  }
}

// The same signature with S replaced by S + L (still 32 bytes) acts on the
// curve exactly like S; the range check must refuse it.
TEST(Minisign, RefusesASignatureWhoseScalarIsNotBelowTheGroupOrder) {
  // The group order L of Ed25519, least significant byte first like S in the record, so the two
  // can be added byte by byte from the front.
  const auto order = testing::fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  const auto edited = editRecord(fixtures::legacySignatureA, 1, [&](auto& record) {
    unsigned carry = 0;
    // S fills bytes 42 to 73. Each sum keeps its low eight bits and passes the rest on: 0x20 +
    // 0xED = 0x10D stores 0x0D and carries 1. S is below L, so the total is below 2L, which is
    // less than 2^254, and no carry is left after the last byte.
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned sum = record[42 + i] + order[i] + carry;
      record[42 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
  });
  EXPECT_EQ(verify(package(), edited, fixtures::publicKeyA).kind, Kind::SignatureInvalid);
}

TEST(Minisign, ReadsThePublicKeyFileText) {
  // The key file needs two lines, a comment and a record of 42 bytes: two for the algorithm, eight
  // for the key id and 32 for the key. The record may be marked "Ed" or "ED", whichever mode the
  // signature uses.
  const std::pair<std::string, std::function<std::string(std::string_view)>> accepted[] = {
      {"key record marked \"ED\"",
       [](auto text) { return editRecord(text, 1, [](auto& record) { record[1] = 'D'; }); }},
      {"CR LF and lines after the second", [](auto text) { return joinLines(linesOf(text), "\r\n") + "ignored\n"; }},
  };
  for (const auto& [name, change] : accepted) {
    const auto outcome = verify(package(), fixtures::prehashedSignatureA, change(fixtures::publicKeyA));
    EXPECT_EQ(outcome.kind, std::nullopt) << name << ": " << outcome.message;
  }

  // Byte 20 lies within the key itself, past the key id in bytes 2 to 9. That case therefore
  // passes the id comparison and fails only at the signature.
  const std::tuple<std::string, std::function<std::string(std::string_view)>, Kind> refused[] = {
      {"only the comment line", [](auto text) { return linesOf(text)[0] + "\n"; }, Kind::Minisign},
      {"comment line missing", [](auto text) { return linesOf(text)[1] + "\n"; }, Kind::Minisign},
      {"key record 43 bytes", [](auto text) { return editRecord(text, 1, [](auto& r) { r.push_back(0); }); },
       Kind::Minisign},
      {"key record algorithm \"Ex\"", [](auto text) { return editRecord(text, 1, [](auto& r) { r[1] = 'x'; }); },
       Kind::UnsupportedAlgorithm},
      {"key record algorithm \"ed\"", [](auto text) { return editRecord(text, 1, [](auto& r) { r[0] = 'e'; }); },
       Kind::UnsupportedAlgorithm},
      {"changed key, same key id", [](auto text) { return editRecord(text, 1, [](auto& r) { r[20] ^= 0x10; }); },
       Kind::SignatureInvalid},
  };
  for (const auto& [name, change, kind] : refused) {
    const auto outcome = verify(package(), fixtures::prehashedSignatureA, change(fixtures::publicKeyA));
    EXPECT_EQ(outcome.kind, kind) << name << ": " << outcome.message;
  }
}

TEST(Minisign, RefusesTheOuterBase64WithLineBreaksSpacesOrMissingPadding) {
  const std::string signature = manifestForm(fixtures::prehashedSignatureA);  // ends in one "="
  const std::string key = manifestForm(fixtures::publicKeyA);
  // The unchanged pair must verify first, so that each refusal below can be put down to the
  // changed form.
  ASSERT_TRUE(verifyPackageSignature(package(), signature, key).has_value());

  // An inserted line break makes the length wrong, and that is reported first. Where the break
  // replaces a symbol, or a leading space makes up for the dropped padding, the length still fits
  // and the symbol is named with its offset.
  const std::pair<std::string, std::string> badForms[] = {
      {signature.substr(0, 76) + "\n" + signature.substr(76), "Invalid Base64 length"},  // base64 -w76
      {signature.substr(0, 76) + "\n" + signature.substr(77), "Invalid Base64 symbol 0x0A at offset 76"},
      {signature + "\n", "not a multiple of 4"},
      {" " + signature.substr(0, signature.size() - 1), "Invalid Base64 symbol 0x20 at offset 0"},
      {signature.substr(0, signature.size() - 1), "not a multiple of 4"},
  };
  // The forms that drop the last character rely on it being padding; otherwise they would cut off
  // data.
  ASSERT_EQ(signature.back(), '=');
  for (const auto& [form, detail] : badForms) {
    const auto asSignature = verifyPackageSignature(package(), form, key);
    ASSERT_FALSE(asSignature.has_value());
    EXPECT_EQ(asSignature.error().kind, Kind::Base64);
    // Only a part of the message is looked for, since the table lists just the detail that tells
    // the forms apart.
    EXPECT_NE(asSignature.error().message.find(detail), std::string::npos) << asSignature.error().message;
  }
  // Two extra characters also break the multiple of 4. The message has to name the public key, so
  // that the reader knows which of the two inputs is wrong.
  const auto keyWithBreak = verifyPackageSignature(package(), signature, key.substr(0, 76) + "\r\n" + key.substr(76));
  ASSERT_FALSE(keyWithBreak.has_value());
  EXPECT_EQ(keyWithBreak.error().kind, Kind::Base64);
  EXPECT_NE(keyWithBreak.error().message.find("public key"), std::string::npos) << keyWithBreak.error().message;
}

TEST(Minisign, ExplainsDecodedTextThatIsNotUtf8) {
  // A raw signature record instead of the file: Base64 of binary bytes.
  const std::string binary = encodeBase64({0x45, 0x64, 0xFF, 0xFE, 0x00, 0x80});
  // Six bytes encode to eight symbols without padding, so the Base64 layer accepts them. The UTF-8
  // check refuses, because 0xFF never occurs in UTF-8. The message must quote the given value and
  // say what was expected in its place.
  const auto result = verifyPackageSignature(package(), binary, manifestForm(fixtures::publicKeyA));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::Utf8);
  EXPECT_NE(result.error().message.find(binary), std::string::npos) << result.error().message;
  EXPECT_NE(result.error().message.find("The signature must be the contents of the signature file, Base64-encoded"),
            std::string::npos)
      << result.error().message;

  auto lines = linesOf(fixtures::prehashedSignatureA);
  // In UTF-8, 0xE9 opens a sequence of three bytes, but a line feed follows it here. The content
  // of the untrusted comment is otherwise free, yet the whole text has to be valid UTF-8.
  lines[0] += "\xe9";  // Latin-1, not UTF-8
  EXPECT_EQ(verify(package(), joinLines(lines), fixtures::publicKeyA).kind, Kind::Utf8);
  const auto keyResult = verifyPackageSignature(package(), manifestForm(fixtures::prehashedSignatureA), binary);
  ASSERT_FALSE(keyResult.has_value());
  EXPECT_EQ(keyResult.error().kind, Kind::Utf8);
}

TEST(Minisign, ChecksThePublicKeyBeforeTheSignature) {
  // Both inputs are bad Base64, so the one named in the message shows which was read first.
  const auto result = verifyPackageSignature(package(), "not base64!", "neither");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("public key"), std::string::npos) << result.error().message;
  // verify() encodes both texts properly, so this refusal comes from the line rules and not from
  // the outer Base64.
  EXPECT_EQ(verify(package(), "no lines that parse", "one line only").kind, Kind::Minisign);
}

}  // namespace
}  // namespace qm::crypto
