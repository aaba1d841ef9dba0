/*
 * Gives each test its own identifier and temporary folder, starts driver processes there and reads
 * back their record files. launch passes the settings through the environment; launchFirst then
 * polls the record until the ready line shows up. Records are read from the start on each poll, so
 * no position is kept between calls.
 */
#include "handoff_process_support.hpp"

#include <fstream>
#include <random>
#include <thread>

#include "shell/system.hpp"

namespace qm::testing {

namespace {
std::string randomSuffix() {
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> draw;
  char text[16];
  std::snprintf(text, sizeof(text), "%08x", draw(device));
  return text;
}
}  // namespace

// One random identifier names both lock and folder, which keeps tests running side by side apart.
// The members are initialised in declaration order, each from the one before.
HandoffProcessTest::HandoffProcessTest()
    : identifier_("org.quillmere.test-" + randomSuffix()),
      folder_(std::filesystem::temp_directory_path() / identifier_),
      workingDirectory_(folder_ / "work dir") {
  std::filesystem::create_directories(workingDirectory_);
  std::filesystem::create_directories(folder_ / "runtime");
  std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

HandoffProcessTest::~HandoffProcessTest() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path HandoffProcessTest::client() {
  if (auto named = sys::environmentVariable("QM_INSTANCE_CLIENT"); named && !named->empty()) return *named;
  auto selfText = sys::executablePath();
  if (!selfText) return {};
  const std::filesystem::path self(std::u8string(selfText->begin(), selfText->end()));
  std::filesystem::path driver = "qm_instance_driver";
  // An .exe test program gives an .exe driver name; without an extension nothing is added.
  driver += self.extension();
  return self.parent_path() / driver;
}

ChildProcess HandoffProcessTest::launch(const Launch& launch) const {
  ChildOptions options;
  options.executable = client();
  options.arguments.push_back(programArgument());
  options.arguments.insert(options.arguments.end(), launch.arguments.begin(), launch.arguments.end());
  options.workingDirectory = workingDirectory_;
  // These also stay set in the test process, so each launch writes every variable, even "0" or an
  // empty string, over the previous launch's values.
  options.environment = {
      {"QM_INSTANCE_ID", identifier_},
      {"QM_INSTANCE_RECORD", (folder_ / launch.record).string()},
      {"QM_INSTANCE_MAIN", launch.mainWindow},
      {"QM_INSTANCE_EXIT_WHEN_READY", launch.exitWhenReady ? "1" : "0"},
      {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
  };
  auto child = ChildProcess::start(options);
  if (!child) {
    ADD_FAILURE() << "cannot start " << options.executable << ": " << child.error();
    // ADD_FAILURE does not leave the function, and there is no child to return.
    std::abort();
  }
  // Moving marks the local object as ended, so its destructor leaves the running child alone.
  return std::move(*child);
}

std::vector<nlohmann::json> HandoffProcessTest::record(const std::string& name) const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(folder_ / name);
  std::string line;
  while (std::getline(in, line)) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    // A line caught half written does not parse; it is skipped and read again on a later call.
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  return lines;
}

std::vector<nlohmann::json> HandoffProcessTest::waitForEvent(const std::string& name, const std::string& event) const {
  const auto deadline = std::chrono::steady_clock::now() + processLimit;
  for (;;) {
    auto lines = record(name);
    for (const auto& line : lines) {
      if (line.value("event", "") == event) return lines;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << name << " never recorded " << event;
      return lines;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ChildProcess HandoffProcessTest::launchFirst(const Launch& launch) const {
  ChildProcess child = this->launch(launch);
  const auto lines = waitForEvent(launch.record, "ready");
  // The driver appends to its record, so front() belongs to this launch only when the name is new
  // to the test.
  EXPECT_TRUE(!lines.empty() && lines.front().value("armed", false)) << launch.record << " is not the first instance";
  return child;
}

std::vector<std::string> events(const std::vector<nlohmann::json>& record) {
  std::vector<std::string> names;
  for (const auto& line : record) names.push_back(line.value("event", ""));
  return names;
}

}  // namespace qm::testing
