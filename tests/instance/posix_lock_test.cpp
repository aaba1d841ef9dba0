// The Linux lock and hand-off socket, in this process and with children.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "child_process.hpp"
#include "handoff_process_support.hpp"
#include "instance/handoff_payload.hpp"
#include "instance/instance_lock_platform.hpp"
#include "support/fake_window_host.hpp"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;
using instance::LockOutcome;

// Collects payloads; the fake host runs them on the listener's thread.
struct Inbox {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> payloads;

  instance::PayloadReceiver receiver() {
    return [this](std::span<const std::uint8_t> payload) {
      std::lock_guard lock(mutex);
      payloads.emplace_back(payload.begin(), payload.end());
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return payloads.size();
  }
};

class PosixLockTest : public HandoffProcessTest {
 protected:
  PosixLockTest() { setEnvironment("XDG_RUNTIME_DIR", runtime().string()); }

  [[nodiscard]] fs::path runtime() const { return folder_ / "runtime"; }
  [[nodiscard]] fs::path socketPath() const { return runtime() / (identifier_ + ".sock"); }
  [[nodiscard]] std::unique_ptr<instance::InstanceLockPlatform> platform() {
    return instance::createInstanceLockPlatform(identifier_, host_);
  }
  // A second instance's whole hand-off; false when no receiver was found.
  bool handOver(std::string_view text) {
    auto second = platform();
    if (second->acquireLock() != LockOutcome::Second) return false;
    auto target = second->findRunningInstance();
    if (!target) return false;
    const std::vector<std::uint8_t> payload(text.begin(), text.end());
    target->send(payload);
    return true;
  }

  FakeWindowHost host_;
  Inbox inbox_;
};

TEST_F(PosixLockTest, HandoffReachesTheLockHolderAndExitLeavesNothingThatBlocks) {
  auto first = platform();
  ASSERT_EQ(first->acquireLock(), LockOutcome::First);
  first->openReceiver(inbox_.receiver());
  ASSERT_TRUE(handOver(std::string_view("/home|prog|x\0", 13)));
  ASSERT_EQ(inbox_.count(), 1u);
  EXPECT_EQ(instance::decodeHandoffPayload(inbox_.payloads[0]).arguments, (std::vector<std::string>{"prog", "x"}));

  first->releaseLock();
  first->closeReceiver();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
  auto next = platform();
  EXPECT_EQ(next->acquireLock(), LockOutcome::First);
}

// A same-user sender that sends one byte at a time, slower than the
// deadline allows, holds the listener for one deadline only, not for a
// fresh one after each byte.
TEST_F(PosixLockTest, ADribblingSenderIsDroppedAfterOneDeadlineForTheWholeMessage) {
  auto first = platform();
  ASSERT_EQ(first->acquireLock(), LockOutcome::First);
  first->openReceiver(inbox_.receiver());

  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath().c_str());
  ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  std::thread dribbler([s] {
    // 40 bytes, one every 200 ms: 8 s unless the receiver hangs up first.
    for (int i = 0; i < 40; ++i) {
      if (send(s, "x", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(handOver(std::string_view("|after\0", 7)));
  const auto waited = std::chrono::steady_clock::now() - start;
  dribbler.join();
  close(s);
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
  ASSERT_EQ(inbox_.count(), 1u);
  EXPECT_EQ(instance::decodeHandoffPayload(inbox_.payloads[0]).arguments, (std::vector<std::string>{"after"}));
  first->releaseLock();
  first->closeReceiver();
}

TEST_F(PosixLockTest, StaleSocketFileIsReplacedByTheNewLockHolder) {
  {  // a socket bound by an instance that died without cleaning up
    const int dead = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath().c_str());
    ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    close(dead);
  }
  auto first = platform();
  ASSERT_EQ(first->acquireLock(), LockOutcome::First);
  first->openReceiver(inbox_.receiver());
  ASSERT_TRUE(handOver(std::string_view("|prog\0", 6)));
  EXPECT_EQ(inbox_.count(), 1u);
  first->releaseLock();
  first->closeReceiver();
}

TEST_F(PosixLockTest, LockIsNotInheritedByChildProcesses) {
  auto first = platform();
  ASSERT_EQ(first->acquireLock(), LockOutcome::First);
  first->openReceiver(inbox_.receiver());
  // A child started by the running instance (a browser helper, a handler)
  // outlives its lock release.
  auto child = ChildProcess::start(
      {.executable = "/bin/sleep", .arguments = {"sleep", "30"}, .workingDirectory = "/", .environment = {}});
  ASSERT_TRUE(child);
  first->releaseLock();
  first->closeReceiver();
  EXPECT_EQ(platform()->acquireLock(), LockOutcome::First);
}

TEST_F(PosixLockTest, RuntimeFolderMustBePrivateElseAPrivateFallbackIsMade) {
  const fs::path fallback = fs::path("/tmp") / (identifier_ + "-" + std::to_string(getuid()));
  struct Case {
    std::string name;
    std::function<void()> prepare;
    fs::path expectedLockFolder;  // empty: no lock can be taken
  };
  const fs::path shared = folder_ / "shared";
  const fs::path elsewhere = folder_ / "elsewhere";
  const Case cases[] = {
      {"private runtime folder", [&] {}, runtime()},
      {"no runtime folder", [&] { setEnvironment("XDG_RUNTIME_DIR", ""); }, fallback},
      {"runtime folder open to the group",
       [&] {
         fs::create_directories(shared);
         fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace);
         setEnvironment("XDG_RUNTIME_DIR", shared.string());
       },
       fallback},
      {"fallback planted as a symlink",
       [&] {
         setEnvironment("XDG_RUNTIME_DIR", "");
         fs::create_directories(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(elsewhere, fallback);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setEnvironment("XDG_RUNTIME_DIR", runtime().string());
    c.prepare();
    auto first = platform();
    auto second = platform();
    ASSERT_EQ(first->acquireLock(), LockOutcome::First);
    if (c.expectedLockFolder.empty()) {
      EXPECT_EQ(second->acquireLock(), LockOutcome::First) << "without a private folder nothing is locked";
      EXPECT_TRUE(fs::is_empty(elsewhere));
    } else {
      EXPECT_EQ(second->acquireLock(), LockOutcome::Second);
      EXPECT_TRUE(fs::exists(c.expectedLockFolder / (identifier_ + ".lock")));
      struct stat info{};
      ASSERT_EQ(lstat(c.expectedLockFolder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    first->releaseLock();
    std::error_code ignored;
    fs::remove_all(fallback, ignored);
  }
}

// Only the lock holder's own user may hand over. Needs root to act as
// another user; the socket is opened up so that the kernel lets the other
// user connect and only the credential check stands in the way.
TEST_F(PosixLockTest, HandoffFromAnotherUserIsDropped) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto first = platform();
  ASSERT_EQ(first->acquireLock(), LockOutcome::First);
  first->openReceiver(inbox_.receiver());
  fs::permissions(folder_, fs::perms::all, fs::perm_options::replace);
  fs::permissions(runtime(), fs::perms::all, fs::perm_options::replace);
  fs::permissions(socketPath(), fs::perms::all, fs::perm_options::replace);

  const pid_t intruder = fork();
  ASSERT_GE(intruder, 0);
  if (intruder == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath().c_str());
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) _exit(11);
    // The receiver may hang up before the payload is even sent; all that
    // counts is that no answer comes back.
    const char payload[] = "|intruder";
    (void)send(s, payload, sizeof(payload), MSG_NOSIGNAL);
    shutdown(s, SHUT_WR);
    char answer = 0;
    _exit(recv(s, &answer, 1, 0) == 1 ? 12 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(intruder, &status, 0), intruder);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(inbox_.count(), 0u);

  fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_TRUE(handOver(std::string_view("|owner\0", 7)));
  EXPECT_EQ(inbox_.count(), 1u);
  first->releaseLock();
  first->closeReceiver();
}

}  // namespace
}  // namespace qm::testing
