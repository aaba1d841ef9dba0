// A temporary folder served over HTTP on loopback by
// tests/install/serve_folder.py, for as long as the object lives. The
// including target defines QM_SERVE_FOLDER_SCRIPT.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace qm::testing {

// Creates a randomly named temporary folder, starts a script that serves it, and reads the port
// from a file inside that folder. Tests check ready() before they use url(), and add files with
// put() at any time in between. Destruction writes a stop file, pauses, then deletes the folder.
class ServedFolder {
 public:
  explicit ServedFolder(std::string_view prefix) {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    const std::string command = "/usr/bin/python3 '" QM_SERVE_FOLDER_SCRIPT "' '" + folder_.string() + "' '" +
                                (folder_ / "port").string() + "'";
    // A failed start leaves port_ at 0, which is what ready() reports as false.
    if (std::system(command.c_str()) != 0) return;
    std::ifstream(folder_ / "port") >> port_;
  }
  ~ServedFolder() {
    std::ofstream(folder_ / "stop").flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
  }
  // A copy would delete the folder while the other object still used it.
  ServedFolder(const ServedFolder&) = delete;
  ServedFolder& operator=(const ServedFolder&) = delete;

  void put(const std::string& name, const std::string& content) const {
    // Binary mode keeps the served bytes equal to content, with no line-end translation.
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }
  [[nodiscard]] std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
  }
  [[nodiscard]] bool ready() const { return port_ != 0; }

 private:
  std::filesystem::path folder_;
  int port_ = 0;
};

}  // namespace qm::testing
