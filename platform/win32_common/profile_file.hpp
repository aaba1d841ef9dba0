// The small files the client keeps in the profile folder beside the web
// view's own data.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform::win32 {

// The file's text, or nothing when it cannot be read (it does not exist
// yet, for one). Files beyond 64 KiB are not the client's and are not read.
[[nodiscard]] std::optional<std::string> readProfileFile(const std::wstring& file);

// Replaces the file's content as a whole: the text goes to "<file>.new",
// reaches the disk, then takes the file's name (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), so a crash leaves
// either the old content or the new.
[[nodiscard]] std::expected<void, std::string> replaceProfileFile(const std::wstring& file, std::string_view text);

}  // namespace qm::platform::win32
