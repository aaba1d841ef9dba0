// The drop message the WebView2 page script sends with dropped files, as the
// host recognises it. The script itself runs in Chromium (browser/).
#include "webhost/file_drop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qm::webhost {
namespace {

TEST(FileDropPoint, OnlyTheScriptsMessageIsADrop) {
  struct Case {
    const char* json;
    std::optional<DropPoint> point;
  };
  const Case cases[] = {
      {R"({"type":"quillmere:file-drop","x":10.5,"y":20})", DropPoint{10.5, 20}},
      {R"({"y":-3,"x":0,"type":"quillmere:file-drop"})", DropPoint{0, -3}},
      // Anything else: text, other types, missing, extra or non-numeric
      // members, broken JSON.
      {R"("quillmere:file-drop")", std::nullopt},
      {R"({"type":"quillmere:file-drop","x":1})", std::nullopt},
      {R"({"type":"quillmere:file-drop","x":1,"y":2,"paths":[]})", std::nullopt},
      {R"({"type":"quillmere:other","x":1,"y":2})", std::nullopt},
      {R"({"type":"quillmere:file-drop","x":"1","y":2})", std::nullopt},
      {R"({"type":"quillmere:file-drop","x":null,"y":2})", std::nullopt},
      {R"({"type":1,"x":1,"y":2})", std::nullopt},
      {R"([{"type":"quillmere:file-drop","x":1,"y":2}])", std::nullopt},
      {R"({"type":"quillmere:file-drop","x":1,"y":2)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    const auto point = fileDropPoint(json);
    ASSERT_EQ(point.has_value(), expected.has_value());
    if (!expected) continue;
    EXPECT_EQ(point->x, expected->x);
    EXPECT_EQ(point->y, expected->y);
  }
}

}  // namespace
}  // namespace qm::webhost
