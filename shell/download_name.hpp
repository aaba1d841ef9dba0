// The name a download is saved and shown under, from the name its server
// suggests. The suggestion is outside input: it must stay inside the
// download folder and read as what the file is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::shell {

// A suggested file name made safe to create in the download folder and to
// show:
// - path separators, their look-alikes (division slash, fraction slash,
//   fullwidth solidi and the like), control characters and invalid UTF-8
//   become "_";
// - characters that reorder or hide text (bidirectional controls,
//   zero-width characters, the byte order mark, soft hyphen and other
//   invisible format characters) are removed, so "invoice\u202Etxt.exe"
//   reads "invoicetxt.exe", as it is;
// - every run of spaces (any of Unicode's space separators) becomes one
//   space; leading dots and spaces and trailing spaces go;
// - the name is cut (keeping its extension and whole characters) to leave
//   room for a twin number and the temporary name.
// An empty result becomes "download".
[[nodiscard]] std::string safeDownloadName(std::string_view suggested);

// Where a name's extension starts: at ".tar.xx" or the last extension; the
// name's size when it has none (a leading dot is not one).
[[nodiscard]] std::size_t fileExtensionStart(std::string_view name);

// The name shortened to at most maxCharacters (2 or more) characters for showing: the
// middle of its stem gives way to "…", the extension always stays.
[[nodiscard]] std::string elidedFileName(std::string_view name, std::size_t maxCharacters);

}  // namespace qm::shell
