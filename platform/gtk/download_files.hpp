// Where a download is saved and under which name: the user's download
// folder, and a file that appears under its name only once it is complete.
// Needs no display.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_host.hpp"

namespace qm::platform::gtk {

// The DOWNLOAD entry of an xdg-user-dirs file (user-dirs.dirs): a line
// XDG_DOWNLOAD_DIR="$HOME/path" or XDG_DOWNLOAD_DIR="/path", backslash
// escapes allowed. Nothing when the entry is missing, malformed, or names the
// home folder itself (which xdg-user-dirs uses to switch a folder off).
[[nodiscard]] std::optional<std::filesystem::path> userDirsDownloadFolder(std::string_view userDirs,
                                                                          const std::filesystem::path& home);

// The folder downloads go to: the DOWNLOAD entry of
// <configHome>/user-dirs.dirs, else <home>/Downloads. configHome is
// $XDG_CONFIG_HOME when that is absolute, else <home>/.config.
[[nodiscard]] std::expected<std::filesystem::path, shell::HostError> downloadFolder(
    std::optional<std::string_view> xdgConfigHome, std::optional<std::string_view> home);

// The n-th twin of a name (n >= 1): "report (2).pdf", "archive (1).tar.gz",
// "notes (3)".
[[nodiscard]] std::string numberedTwin(std::string_view name, unsigned n);

// A download being written: a uniquely named hidden file beside where the
// finished file will go. The name is chosen here; the file is created by
// whoever writes it, exclusively (O_CREAT | O_EXCL, which never follows a
// symbolic link), so an entry put in its place before then (in a folder
// others may write to) is never followed or truncated: creating fails
// instead. Once created() says the file is ours, it is removed when the
// object goes unless commit() has moved it under its final name.
//
// WebKitGTK (2.50) writes the data into a second name,
// `<temporary>.wkdownload`, and moves it onto the temporary name at the end.
// It creates that one exclusively only when nothing is there; over an
// existing entry it follows a link, overwrites the file it points to and
// copies that file's old contents into `<temporary>.wkdownload~`. So that
// name is taken here first, by an empty file of our own (mode 0600), which
// the engine then replaces with a file of its own (written under a
// temporary name and renamed over ours) instead; it leaves a link to ours as
// `~`, removed here with the rest.
class PartialDownload {
 public:
  // Creates the folder when missing and picks a temporary name nothing in
  // it has.
  [[nodiscard]] static std::expected<PartialDownload, shell::HostError> create(const std::filesystem::path& folder,
                                                                               std::string_view safeName);

  PartialDownload(PartialDownload&& other) noexcept;
  PartialDownload& operator=(PartialDownload&& other) noexcept;
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;
  ~PartialDownload();

  [[nodiscard]] const std::filesystem::path& temporaryPath() const { return temporary_; }
  // Where the engine writes the data before it moves it to temporaryPath().
  [[nodiscard]] static std::filesystem::path engineWritingPath(const std::filesystem::path& temporary);
  [[nodiscard]] const std::string& name() const { return name_; }

  // The writer has created the temporary file (exclusively): it is ours to
  // move or remove.
  void created() { created_ = true; }

  // Moves the temporary file to the name, or to its first twin that does
  // not exist; an existing file is never replaced, even one that appears
  // meanwhile. Returns the final path.
  [[nodiscard]] std::expected<std::filesystem::path, shell::HostError> commit();

  // Removes the temporary file now, when it is ours (a failed or cancelled
  // download); the object then holds nothing.
  void discard();

 private:
  PartialDownload(std::filesystem::path folder, std::string name, std::filesystem::path temporary)
      : folder_(std::move(folder)), name_(std::move(name)), temporary_(std::move(temporary)) {}

  // Removes the engine's names for this download: ours, or what it left.
  void removeEngineNames() const;

  std::filesystem::path folder_;
  std::string name_;
  std::filesystem::path temporary_;  // empty once committed or discarded
  bool created_ = false;
};

}  // namespace qm::platform::gtk
