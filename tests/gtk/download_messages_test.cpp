/*
 * Checks the whole percent worked out from a download's byte counts and the message that can carry
 * it.
 */
#include "platform/gtk/download_messages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace qm::platform::gtk {
namespace {

TEST(DownloadPercent, RoundsDownAndKnowsAnUnknownTotal) {
  // Multiplying received by 100 in 64 bits would wrap at this size, so the row that uses it
  // catches such a calculation.
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t received;
    std::uint64_t total;
    std::optional<int> percent;
  } cases[] = {
      {0, 1000, 0},
      {9, 1000, 0},
      {10, 1000, 1},
      {994, 1000, 99},  // would round to 99 either way
      {999, 1000, 99},  // never 100 before the last byte
      {1000, 1000, 100},
      {1200, 1000, 100},  // more than announced
      {1, 3, 33},
      {2, 3, 66},
      {0, 0, std::nullopt},  // no Content-Length
      {5000, 0, std::nullopt},
      {most - 1, most, 99},  // no overflow at the largest sizes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloadPercent(c.received, c.total), c.percent) << c.received << " of " << c.total;
  }
}

TEST(DownloadingMessage, NamesTheFileAndFolderAndAddsAKnownPercent) {
  EXPECT_EQ(downloadingMessage("report.pdf", "/home/ann/Downloads", std::nullopt),
            "Downloading report.pdf to /home/ann/Downloads");
  // Zero is a known percent and is printed; only nullopt drops the brackets.
  EXPECT_EQ(downloadingMessage("report.pdf", "/home/ann/Downloads", 0),
            "Downloading report.pdf to /home/ann/Downloads (0 %)");
  // The escapes are the UTF-8 bytes of an accented e; the name must come through byte for byte.
  EXPECT_EQ(downloadingMessage("r\xc3\xa9sum\xc3\xa9.pdf", "/tmp", 100),
            "Downloading r\xc3\xa9sum\xc3\xa9.pdf to /tmp (100 %)");
}

}  // namespace
}  // namespace qm::platform::gtk
