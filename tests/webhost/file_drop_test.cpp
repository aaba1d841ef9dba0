// The drop message the WebView2 page script sends with dropped files, as the
// host recognises it. The script itself runs in Chromium (browser/).
#include "webhost/file_drop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qm::webhost {
namespace {

struct MessageCase {
  const char* json;
  std::optional<DropPoint> point;
};

class FileDropPoint : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FileDropPoint, OnlyTheScriptsMessageIsADrop) {
  const auto& [json, expected] = GetParam();
  const auto point = fileDropPoint(json);
  ASSERT_EQ(point.has_value(), expected.has_value()) << json;
  if (!expected) return;
  EXPECT_EQ(point->x, expected->x);
  EXPECT_EQ(point->y, expected->y);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FileDropPoint,
    ::testing::Values(MessageCase{R"({"type":"quillmere:file-drop","x":10.5,"y":20})", DropPoint{10.5, 20}},
                      MessageCase{R"({"y":-3,"x":0,"type":"quillmere:file-drop"})", DropPoint{0, -3}},
                      // Anything else: text, other types, missing, extra or
                      // non-numeric members, broken JSON.
                      MessageCase{R"("quillmere:file-drop")", std::nullopt},
                      MessageCase{R"({"type":"quillmere:file-drop","x":1})", std::nullopt},
                      MessageCase{R"({"type":"quillmere:file-drop","x":1,"y":2,"paths":[]})", std::nullopt},
                      MessageCase{R"({"type":"quillmere:other","x":1,"y":2})", std::nullopt},
                      MessageCase{R"({"type":"quillmere:file-drop","x":"1","y":2})", std::nullopt},
                      MessageCase{R"({"type":"quillmere:file-drop","x":null,"y":2})", std::nullopt},
                      MessageCase{R"({"type":1,"x":1,"y":2})", std::nullopt},
                      MessageCase{R"([{"type":"quillmere:file-drop","x":1,"y":2}])", std::nullopt},
                      MessageCase{R"({"type":"quillmere:file-drop","x":1,"y":2)", std::nullopt},
                      MessageCase{"", std::nullopt}));

}  // namespace
}  // namespace qm::webhost
