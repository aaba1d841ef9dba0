#include "shell/download_name.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.hpp"

namespace qm::shell {
namespace {

TEST(SafeDownloadName, KeepsTheNameInsideTheFolderAndReadingAsItIs) {
  struct Case {
    std::string_view suggested;
    std::string_view safe;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Bericht über März.pdf", "Bericht über März.pdf"},
      // Separators and what passes for them.
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\x.exe", "_.._x.exe"},
      {"a\u2215b\u2044c\u29F8d\uFF0Fe\uFF3Cf\u2216g\u29F5h.txt", "a_b_c_d_e_f_g_h.txt"},
      // Control characters and invalid UTF-8.
      {"tab\there\nnew", "tab_here_new"},
      {"bad\xff\xfe.txt", "bad__.txt"},
      {"c1\xc2\x85x", "c1_x"},
      {"replacement\uFFFD.txt", "replacement_.txt"},
      // Text that reorders or hides itself.
      {"invoice\u202Etxt.exe", "invoicetxt.exe"},
      {"\u202Bright\u202C\u202A\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C.pdf", "right.pdf"},
      {"pay\u200Bpal\u200C\u200D\u2060.html", "paypal.html"},
      {"\uFEFFbom.txt", "bom.txt"},
      {"soft\u00ADhyphen.txt", "softhyphen.txt"},
      {"\u200B.hidden", "hidden"},
      {"tagged\U000E0041.txt", "tagged.txt"},
      // Spaces.
      {"  spaced name.txt  ", "spaced name.txt"},
      {"long      gap.txt", "long gap.txt"},
      {"mixed \u00A0\u2003\u3000\u202F spaces.exe", "mixed spaces.exe"},
      {"gap \u200B  .pdf", "gap .pdf"},
      // Nothing left.
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {"\u202E\u200B\uFEFF", "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.safe) << c.suggested;
}

TEST(SafeDownloadName, CutsALongNameKeepingItsExtensionAndWholeCharacters) {
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "ä";  // 300 bytes
  const std::string safe = safeDownloadName(longName + ".tar.gz");
  EXPECT_LE(safe.size(), 200u);
  EXPECT_TRUE(safe.ends_with(".tar.gz")) << safe;
  EXPECT_TRUE(text::isValidUtf8(safe));
  // Room remains for the temporary name and a twin number.
  EXPECT_LE(("." + safe + ".abcdefgh.part").size(), 255u);
}

TEST(FileExtensionStart, FindsTheLastExtensionOrTar) {
  struct Case {
    std::string_view name;
    std::size_t start;
  };
  const Case cases[] = {{"report.pdf", 6}, {"archive.tar.gz", 7}, {"ARCHIVE.TAR.XZ", 7}, {"notes", 5},
                        {".profile", 8},   {"a.b.c", 3},          {".tar.gz", 4}};
  for (const auto& c : cases) EXPECT_EQ(fileExtensionStart(c.name), c.start) << c.name;
}

TEST(ElidedFileName, GivesWayInTheMiddleNeverAtTheExtension) {
  struct Case {
    std::string_view name;
    std::size_t max;
    std::string_view shown;
  };
  const Case cases[] = {
      {"short.pdf", 20, "short.pdf"},
      {"exactly-ten", 11, "exactly-ten"},
      {"invoice-for-march-and-april.exe", 16, "invoic…april.exe"},
      {"archive-of-everything.tar.gz", 16, "arch…hing.tar.gz"},
      {"ääääääääääääääääääää.pdf", 10, "äää…ää.pdf"},
      {"noextensionatallhere", 9, "noex…here"},
      // An extension that would take the whole room is shortened too.
      {"a.verylongextensionindeed", 8, "a.ve…eed"},
  };
  for (const auto& c : cases) {
    const std::string shown = elidedFileName(c.name, c.max);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_TRUE(text::isValidUtf8(shown)) << c.name;
  }
}

}  // namespace
}  // namespace qm::shell
