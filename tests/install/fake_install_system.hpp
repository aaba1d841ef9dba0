// An in-memory InstallSystem: folders and files in maps, a listing order the
// test controls, scripted random bytes, and a log of the hook, launch and
// exit in the order they happened.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "text/file_path.hpp"
#include "update/install/install_system.hpp"

namespace qm::update::test {

// Tests steer the outcomes through the public fields and read the results back from them. A
// created path is recorded twice, in folders or files for lookup and in creationOrder for listing;
// code that adds one without the other makes lookups and listings disagree.
class FakeInstallSystem : public InstallSystem {
 public:
  // Counts as an existing folder although it is not in folders, so working folders can be created
  // in it without any preparation.
  std::string temp = "/fake/tmp";
  std::optional<std::string> temporaryFolderError;
  std::map<std::string, std::string> environment;
  // Each draw fills the buffer with randomByte, then moves it on by one
  // unless frozen (so every draw gives the same folder name).
  std::uint8_t randomByte = 0;
  bool freezeRandom = false;
  bool reverseListing = false;
  bool failWrites = false;
  std::optional<std::string> launchError;

  std::set<std::string> folders;
  std::vector<std::string> creationOrder;  // folders and files
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Counts attempts, including those that fail or find the path taken.
  int createFolderCalls = 0;
  std::vector<std::string> events;  // "hold", "hook", "launch", "exit 0", "release"
  // Runs before a file is held: another process's chance to change it.
  std::function<void(const std::string&)> beforeHold;
  std::string launchedProgram;
  std::string launchedParameters;

  std::expected<std::string, OsError> temporaryFolder() override {
    if (temporaryFolderError) return std::unexpected(OsError{*temporaryFolderError});
    return temp;
  }

  // The result has three outcomes: an error when the parent is missing, false when a folder or
  // file already has the path, and true when the folder is new. A caller can therefore try another
  // name on false and give up on an error.
  std::expected<bool, OsError> createFolder(const std::string& path) override {
    ++createFolderCalls;
    if (!parentExists(path)) return std::unexpected(OsError{"parent folder missing: " + path});
    if (folders.contains(path) || files.contains(path)) return false;
    folders.insert(path);
    creationOrder.push_back(path);
    return true;
  }

  // The checks run in order, so a path already taken reports "file exists" even with failWrites
  // set. A failed write leaves no entry behind.
  std::expected<void, OsError> writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
    if (!parentExists(path)) return std::unexpected(OsError{"parent folder missing: " + path});
    if (folders.contains(path) || files.contains(path)) return std::unexpected(OsError{"file exists"});
    if (failWrites) return std::unexpected(OsError{"There is not enough space on the disk."});
    files[path].assign(bytes.begin(), bytes.end());
    creationOrder.push_back(path);
    return {};
  }

  std::expected<std::unique_ptr<HeldFile>, OsError> holdFile(const std::string& path,
                                                             std::span<const std::uint8_t> bytes) override {
    // Must run before the lookup, so that a file the callback alters or removes is seen in its new
    // state by the checks below.
    if (beforeHold) beforeHold(path);
    const auto found = files.find(path);
    if (found == files.end()) return std::unexpected(OsError{"file missing: " + path});
    // Compares length as well as content, so a file that merely begins with the expected bytes is
    // refused.
    if (!std::ranges::equal(found->second, bytes)) {
      return std::unexpected(OsError{"the installer file changed after it was written"});
    }
    events.emplace_back("hold");
    // The held file keeps a reference to the event log, so this system must outlive it.
    return std::make_unique<Held>(events);
  }

  // Lists direct children only, in creation order unless reverseListing is set. An unknown folder
  // gives an empty listing, not an error.
  std::expected<std::vector<FolderEntry>, OsError> listFolder(const std::string& path) override {
    std::vector<FolderEntry> listing;
    for (const auto& created : creationOrder) {
      if (text::parentPath(created) == path) {
        listing.push_back({created.substr(created.find_last_of(text::pathSeparators) + 1), folders.contains(created)});
      }
    }
    if (reverseListing) std::ranges::reverse(listing);
    return listing;
  }

  std::optional<std::string> environmentVariable(const std::string& name) override {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }

  // One draw gives all bytes of the buffer the same value: the first is all 0, the second all 1.
  // After 255 the byte wraps to 0 and the sequence repeats.
  std::expected<void, OsError> fillRandom(std::span<std::uint8_t> out) override {
    for (auto& byte : out) byte = randomByte;
    if (!freezeRandom) ++randomByte;
    return {};
  }

  std::expected<void, OsError> launch(const std::string& program, const std::string& parameters) override {
    // Logged and stored before the error check, so tests can inspect the parameters of a launch
    // that failed.
    events.emplace_back("launch");
    launchedProgram = program;
    launchedParameters = parameters;
    if (launchError) return std::unexpected(OsError{*launchError});
    return {};
  }

  // Returns to the caller, unlike a real exit, so a test can go on and examine the state
  // afterwards.
  void endProcess(int exitCode) override { events.push_back("exit " + std::to_string(exitCode)); }

 private:
  class Held final : public HeldFile {
   public:
    explicit Held(std::vector<std::string>& events) : events_(events) {}
    // Logs the moment the hold ends, which lets tests check how long the file stayed held relative
    // to the launch.
    ~Held() override { events_.emplace_back("release"); }

   private:
    std::vector<std::string>& events_;
  };

  bool parentExists(const std::string& path) const {
    const std::string parent = text::parentPath(path);
    return parent == temp || folders.contains(parent);
  }
};

}  // namespace qm::update::test
