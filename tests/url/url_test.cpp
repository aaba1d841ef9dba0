/*
 * Tests URL parsing from the outside in: whole URLs first, then their components, then the
 * Punycode, normalisation and domain conversion steps by themselves. A table of inputs drives one
 * parameterised test that compares the serialised form or expects a failure. Both that test and a
 * seeded random one feed href() back into the parser, which catches output that reads differently
 * the second time. The tests share no state, so they can run in any order.
 */
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/idna.hpp"
#include "url/punycode.hpp"
#include "url/unicode/normalization.hpp"

namespace qm::url {
namespace {

// One row of the table. Without a base the input has to be an absolute URL, or the parse fails.
struct Case {
  std::string input;
  std::optional<std::string> base;
  std::optional<std::string> href;  // nothing: the parse fails
};

class UrlParse : public ::testing::TestWithParam<Case> {};

TEST_P(UrlParse, SerialisesAsTheStandardSays) {
  const Case& c = GetParam();
  std::optional<Url> base;
  // The base must parse by itself; if it does not, the row stops here instead of passing as an
  // expected failure.
  if (c.base) {
    auto parsed = Url::parse(*c.base);
    ASSERT_TRUE(parsed) << parsed.error().message;
    base = *parsed;
  }
  // The parser takes the base by pointer, and null means none. The optional keeps the base alive
  // for the call.
  const auto url = Url::parse(c.input, base ? &*base : nullptr);
  if (!c.href) {
    // The message is built only when the expectation fails, which is when url holds a value, so
    // the dereference is valid.
    EXPECT_FALSE(url) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->href(), *c.href);
  // The serialisation parses to itself.
  const auto again = Url::parse(url->href());
  // Parsed without the base, since a serialised URL is absolute even when the input was relative.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParse,
    ::testing::Values(
        // Scheme and host case, default ports, dot segments.
        Case{"HTTPS://QuillMere.COM:443/a/./b/../c", {}, "https://quillmere.com/a/c"},
        Case{"http://h:00080/%2e%2E/x/%2e", {}, "http://h/x/"}, Case{"ws://h:443/", {}, "ws://h:443/"},
        Case{"http://h:65536/", {}, std::nullopt}, Case{"http://h:1a/", {}, std::nullopt},
        // Tabs, newlines, C0 controls and spaces.
        Case{"\x01 ht\ttp://h\n/a\r b \x1f", {}, "http://h/a%20b"},
        // Backslashes are slashes in special URLs only.
        Case{"http:\\\\h\\a\\..\\b", {}, "http://h/b"}, Case{"sc:\\\\h\\a", {}, "sc:\\\\h\\a"},
        // Userinfo.
        Case{"http://a:b@c:d@h/", {}, "http://a:b%40c%3Ad@h/"}, Case{"http://@h/", {}, "http://h/"},
        Case{"http://u@/", {}, std::nullopt},
        // IPv4 in every number form; "ends in a number".
        Case{"http://0x7F.1/", {}, "http://127.0.0.1/"}, Case{"http://0177.0.0.1/", {}, "http://127.0.0.1/"},
        Case{"http://4294967295/", {}, "http://255.255.255.255/"}, Case{"http://4294967296/", {}, std::nullopt},
        Case{"http://1.2.3.4.5/", {}, std::nullopt}, Case{"http://foo.09/", {}, std::nullopt},
        Case{"http://foo.0x/", {}, std::nullopt}, Case{"http://foo.0x1g/", {}, "http://foo.0x1g/"},
        Case{"http://1.2.3.4./", {}, "http://1.2.3.4/"},
        // IPv6, compressed and with embedded IPv4.
        Case{"http://[1:0:0:2::3:0]/", {}, "http://[1::2:0:0:3:0]/"},
        Case{"http://[::ffff:1.2.3.4]/", {}, "http://[::ffff:102:304]/"},
        Case{"http://[0:0:0:0:0:0:0:1]/", {}, "http://[::1]/"}, Case{"http://[1::2::3]/", {}, std::nullopt},
        Case{"http://[::1.2.3.256]/", {}, std::nullopt},
        // Forbidden host and domain code points; opaque hosts.
        Case{"http://a%25b/", {}, std::nullopt}, Case{"http://a^b/", {}, std::nullopt},
        Case{"sc://a%zz\x7f/", {}, "sc://a%zz%7F/"}, Case{"sc://a b/", {}, std::nullopt},
        // IDNA: mapping, deviation, ignored, disallowed, Punycode.
        Case{"http://ＥＸＡＭＰＬＥ．ｃｏｍ/", {}, "http://example.com/"},
        Case{"http://faß.de/", {}, "http://xn--fa-hia.de/"},
        Case{"http://soft\xc2\xadhyphen.com/", {}, "http://softhyphen.com/"},
        Case{"http://\xc2\xad/", {}, std::nullopt}, Case{"http://XN--FA-HIA.de/", {}, "http://xn--fa-hia.de/"},
        Case{"http://xn--a.com/", {}, std::nullopt}, Case{"http://%e4%be%8b.com/", {}, "http://xn--fsq.com/"},
        Case{"http://a\xe2\x80\x8d"
             "b.com/",
             {},
             std::nullopt},
        Case{"http://\xd7\x90.1a/", {}, std::nullopt},
        // Invalid UTF-8 reads as U+FFFD, which a domain may not hold.
        Case{"http://h/\xff", {}, "http://h/%EF%BF%BD"}, Case{"http://\xff.com/", {}, std::nullopt},
        // Opaque paths and non-special URLs.
        Case{"MAILTO:User@Example.COM", {}, "mailto:User@Example.COM"},
        Case{"data:,a b ?x y#z w", {}, "data:,a b ?x%20y#z%20w"},
        Case{"web+demo:/.//not-a-host/", {}, "web+demo:/.//not-a-host/"}, Case{"sc:/..", {}, "sc:/"},
        // File URLs and Windows drive letters.
        Case{"file://localhost/x", {}, "file:///x"}, Case{"file:///C|/../../x", {}, "file:///C:/x"},
        Case{"file://C|/x", {}, "file:///C:/x"}, Case{"file:///u:x/../y", {}, "file:///y"},
        Case{"/x", std::string("file:///C:/dir/f"), "file:///C:/x"},
        // Relative references.
        Case{"../x?q#f", std::string("http://h/a/b/c"), "http://h/a/x?q#f"},
        Case{"//other/x", std::string("https://h/a"), "https://other/x"},
        Case{"?q", std::string("http://h/a?z#y"), "http://h/a?q"}, Case{"#f", std::string("sc:opaque"), "sc:opaque#f"},
        Case{"x", std::string("sc:opaque"), std::nullopt}, Case{"x", {}, std::nullopt}));

TEST(UrlComponents, AreTheUrlApiValues) {
  const auto url = Url::parse("https://us%20er:pa@ß.example:8443/p/a?q=1#frag");
  ASSERT_TRUE(url);
  // protocol() keeps the colon and scheme() drops it. In the same way search() and hash() keep
  // their leading "?" and "#".
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->scheme(), "https");
  // The user name stays percent-encoded; the accessor does not decode it.
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "pa");
  EXPECT_EQ(url->hostname(), "xn--zca.example");
  // host() is the hostname with the port. 8443 is not the default for https, so it is kept.
  EXPECT_EQ(url->host(), "xn--zca.example:8443");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->portNumber(), 8443);
  EXPECT_EQ(url->pathname(), "/p/a");
  EXPECT_EQ(url->search(), "?q=1");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_TRUE(url->hasHost());
  EXPECT_TRUE(url->isSpecial());
}

TEST(UrlComponents, DistinguishNullEmptyAndAbsentParts) {
  const auto blank = Url::parse("about:blank?#");
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->hasHost());
  EXPECT_EQ(blank->pathname(), "blank");
  EXPECT_EQ(blank->search(), "");  // empty query and fragment read as empty
  EXPECT_EQ(blank->hash(), "");
  // The accessors cannot tell an empty query from an absent one, but href() does: it keeps the
  // bare "?" and "#".
  EXPECT_EQ(blank->href(), "about:blank?#");

  const auto file = Url::parse("file:///C:/x");
  ASSERT_TRUE(file);
  // A file URL has a host that is empty, whereas about:blank has none, so hasHost() and hostname()
  // have to be read together.
  EXPECT_TRUE(file->hasHost());
  EXPECT_EQ(file->hostname(), "");

  const auto defaulted = Url::parse("http://u@h:80/");
  ASSERT_TRUE(defaulted);
  // 80 is the default for http, so the port is dropped at parsing: the text is empty and the
  // number is absent, not 80.
  EXPECT_EQ(defaulted->port(), "");
  EXPECT_FALSE(defaulted->portNumber());
  EXPECT_EQ(defaulted->username(), "u");
  EXPECT_EQ(defaulted->password(), "");
  EXPECT_FALSE(Url::parse("sc:x")->isSpecial());

  // The "/." that keeps an empty first segment from reading as a host is
  // not part of the path.
  const auto dotted = Url::parse("web+demo:/.//not-a-host/");
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->pathname(), "//not-a-host/");
}

// Every serialisation must parse back to itself with the same components;
// a wrong offset or a lost escape shows up here. The inputs are seeded
// random mixes of the pieces parsers get wrong.
TEST(UrlSerialisation, ParsesBackToItselfForRandomInputs) {
  // The pieces are fragments with a meaning to the parser, among them schemes, separators, dot
  // segments, broken escapes, drive letters, number forms and an invalid UTF-8 byte. Joined at
  // random they reach combinations that no table would list.
  const std::string_view pieces[] = {"http:",
                                     "HTTPS:",
                                     "file:",
                                     "sc:",
                                     "mailto:",
                                     "//",
                                     "/",
                                     "\\",
                                     "/\\",
                                     "@",
                                     ":",
                                     "::",
                                     "[",
                                     "]",
                                     "?",
                                     "#",
                                     ".",
                                     "..",
                                     "%2e",
                                     "%2E%2e",
                                     "%",
                                     "%41",
                                     "%zz",
                                     " ",
                                     "\t",
                                     "\x01",
                                     "u",
                                     "p",
                                     "h",
                                     "xn--",
                                     "ß",
                                     "\xe2\x80\x8d",
                                     "\xef\xbc\x8e",
                                     "C:",
                                     "C|",
                                     "0x7f",
                                     "1",
                                     "255",
                                     "a.b",
                                     "\xd7\x90",
                                     "'",
                                     "\"",
                                     "<",
                                     "^",
                                     "{",
                                     "\xff"};
  // A xorshift generator with a fixed seed, so each run sees the same inputs and a failure can be
  // repeated. The seed must not be zero, since zero would yield zero for ever.
  std::uint32_t state = 0x9e3779b9u;
  const auto next = [&state](std::size_t n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
  };
  const auto base = Url::parse("http://b/dir/file?q#f");
  ASSERT_TRUE(base);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    // Takes 1 to 10 pieces, since next(10) gives 0 to 9.
    for (std::size_t k = 1 + next(10); k > 0; --k) input += pieces[next(std::size(pieces))];
    // Odd rounds resolve against the base and even rounds parse alone, so relative and absolute
    // input are both covered.
    const auto url = Url::parse(input, i % 2 ? &*base : nullptr);
    // A refused input is fine here; the property concerns those that parse.
    if (!url) continue;
    ++parsed;
    const auto again = Url::parse(url->href());
    // Has to be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(again) << input << " -> " << url->href() << ": " << again.error().message;
    EXPECT_EQ(again->href(), url->href()) << input;
    EXPECT_EQ(again->protocol(), url->protocol()) << input;
    EXPECT_EQ(again->username(), url->username()) << input;
    EXPECT_EQ(again->password(), url->password()) << input;
    // host() includes the port, so this compares both.
    EXPECT_EQ(again->host(), url->host()) << input;
    EXPECT_EQ(again->pathname(), url->pathname()) << input;
    EXPECT_EQ(again->search(), url->search()) << input;
    EXPECT_EQ(again->hash(), url->hash()) << input;
    // Tells an empty host from a missing one, which host() alone would show as the same empty
    // text.
    EXPECT_EQ(again->hasHost(), url->hasHost()) << input;
  }
  // Without this floor, a parser that refused everything would pass the test.
  EXPECT_GT(parsed, 1000);  // the mix must exercise the serialiser, not only failures
}

// RFC 3492 section 7.1 samples.
TEST(Punycode, EncodesAndDecodesTheRfcSamples) {
  // The codes stand without the "xn--" prefix of a domain label. ASCII characters are copied to
  // the front with their case kept and closed by a hyphen: "bücher" gives "bcher", the hyphen,
  // then "kva" for the ü and its position. The first sample has no ASCII character, so it has no
  // hyphen.
  const std::pair<std::u32string, std::string> samples[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2", "2-u9tlzr9756bt3uc0v"},
      {U"bücher", "bcher-kva"},
  };
  for (const auto& [text, code] : samples) {
    EXPECT_EQ(punycodeEncode(text), code);
    EXPECT_EQ(punycodeDecode(code), text);
  }
  EXPECT_FALSE(punycodeDecode("99999999999a"));  // overflow
  // "!" is neither a letter nor a digit, so it has no value in Punycode.
  EXPECT_FALSE(punycodeDecode("a!"));
}

TEST(Normalization, ComposesReordersAndKeepsExclusions) {
  using unicode::toNfc;
  EXPECT_EQ(toNfc(U"e\u0301"), U"\u00E9");
  // Hangul is composed by arithmetic: the first leading consonant and first vowel give U+AC00, and
  // the first trailing consonant adds 1.
  EXPECT_EQ(toNfc(U"\u1100\u1161\u11A8"), U"\uAC01");        // Hangul LVT
  EXPECT_EQ(toNfc(U"a\u0323\u0302"), U"\u1EAD");             // composes past a lower class mark
  // The dot below has a lower combining class than the circumflex, so it is moved in front; from
  // there the result is that of the line above.
  EXPECT_EQ(toNfc(U"a\u0302\u0323"), U"\u1EAD");             // after canonical reordering
  EXPECT_EQ(toNfc(U"\u0958"), U"\u0915\u093C");              // composition exclusion
  EXPECT_EQ(toNfc(U"\u212B"), U"\u00C5");                    // singleton
  EXPECT_EQ(toNfc(U"\u0061\u0301\u0301"), U"\u00E1\u0301");  // blocked by the same class
}

TEST(DomainToAscii, FollowsUts46) {
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // "c" of "cher" would become part of \xbc. The combining mark before "a" further down is split
  // for the same reason.
  EXPECT_EQ(domainToAscii("B\xc3\xbc"
                          "cher.DE"),
            "xn--bcher-kva.de");
  EXPECT_EQ(domainToAscii("\xe2\x85\xa7.com"), "viii.com");                           // mapped
  // A joiner is accepted here because of the virama before it; the table's "a", joiner, "b" has
  // none and is refused.
  EXPECT_EQ(domainToAscii("\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d"), "xn--11b6iy14e");  // ZWJ after virama
  EXPECT_EQ(domainToAscii("\xd8\xa8\xe2\x80\x8c\xd8\xa8"), "xn--ngba799q");           // ZWNJ between dual-joining
  // The same letter and non-joiner as above, but the rule also needs a joining letter on the
  // right.
  EXPECT_FALSE(domainToAscii("\xd8\xa8\xe2\x80\x8c"));                                // ZWNJ with nothing after
  EXPECT_FALSE(
      domainToAscii("\xcc\x81"
                    "a"));                   // leading combining mark
  EXPECT_FALSE(domainToAscii("xn--a"));      // decodes to disallowed U+0080
  // A label that arrives as Punycode is decoded and checked too. The normalised form would be the
  // single U+00E9, so this spelling is refused, not repaired.
  EXPECT_FALSE(domainToAscii("xn--e-xbb"));  // decodes to e + U+0301: not NFC
}

}  // namespace
}  // namespace qm::url
