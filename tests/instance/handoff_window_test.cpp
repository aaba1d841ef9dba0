// The Windows hand-off window and mutex, driven by raw messages from this
// process to a running first instance.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <string_view>

#include "handoff_process_support.hpp"
#include "instance/instance_lock_platform.hpp"
#include "platform/win32_common/text.hpp"
#include "support/fake_window_host.hpp"

namespace qm::testing {
namespace {

using Json = nlohmann::json;

// std::unique_ptr does not call its deleter on a null pointer, so a CreateEventW that failed, and
// so returned null, is never passed to CloseHandle.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

class HandoffWindowTest : public HandoffProcessTest {
 protected:
  // FindWindowW takes the class name first and the title second. It searches top-level windows
  // only and gives null when none matches.
  [[nodiscard]] HWND handoffWindow() const {
    return FindWindowW(platform::win32::toWide(identifier_ + "-sic").c_str(),
                       platform::win32::toWide(identifier_ + "-siw").c_str());
  }
  // The length is passed apart from the view, so a test can announce fewer bytes than the buffer
  // holds. SendMessageW returns only after the window procedure has answered.
  static LRESULT sendCopyData(HWND window, ULONG_PTR marker, std::string_view bytes, DWORD length) {
    COPYDATASTRUCT data{};
    data.dwData = marker;
    data.cbData = length;
    data.lpData = const_cast<char*>(bytes.data());
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
};

TEST_F(HandoffWindowTest, HiddenTopLevelWindowTakesOnlyMarkedMessagesWithinTheirLength) {
  ChildProcess first = launchFirst(running("first"));
  HWND window = handoffWindow();
  ASSERT_NE(window, nullptr);
  // The system itself keeps WS_CLIPSIBLINGS on every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS}, 0x90000000u);
  // Only the masked bits are required; other extended style bits may be set as well.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)) & 0x080800A0u, 0x080800A0u);
  // A message-only window would have a different parent and would not be found by FindWindowW
  // either.
  EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow()) << "an ordinary top-level window";

  using namespace std::string_view_literals;
  // The sv suffix counts the written zero byte, giving 16 bytes; a view built from a plain char
  // pointer would stop before it.
  const auto stop = "C:\\|prog|--stop\0"sv;
  // The answer is 1 for this foreign marker too, so only the child's record can show that the
  // message was ignored.
  EXPECT_EQ(sendCopyData(window, 7, stop, static_cast<DWORD>(stop.size())), 1);
  // The announced 5 bytes are "x|y|z", so the working directory is x and the arguments are y and
  // z. Reading on to the end of the buffer would give zzzz.
  EXPECT_EQ(sendCopyData(window, 1542, "x|y|zzzz"sv, 5), 1);  // no zero byte: 5 bytes only
  ASSERT_EQ(events(record("first")), (std::vector<std::string>{"ready", "handoff"}))
      << "the message with another marker changed nothing";
  EXPECT_EQ(record("first")[1]["cwd"], "x");
  EXPECT_EQ(record("first")[1]["args"], Json({"y", "z"}));

  EXPECT_EQ(sendCopyData(window, 1542, stop, static_cast<DWORD>(stop.size())), 1);
  EXPECT_EQ(first.wait(processLimit), 0);
  EXPECT_EQ(events(record("first")), (std::vector<std::string>{"ready", "handoff", "handoff", "exit"}));
}

TEST_F(HandoffWindowTest, MutexThatCannotBeCreatedCountsAsFirstInstance) {
  // Another kind of object holds the name, so CreateMutexW fails with an
  // error other than ERROR_ALREADY_EXISTS.
  std::unique_ptr<void, HandleCloser> squatter(
      CreateEventW(nullptr, TRUE, FALSE, platform::win32::toWide(identifier_ + "-sim").c_str()));
  ASSERT_NE(squatter, nullptr);

  // The event handle stays open until the test ends, so the name is taken for the child's whole
  // run.
  ChildProcess first = launchFirst(running("first"));
  HWND window = handoffWindow();
  ASSERT_NE(window, nullptr);
  using namespace std::string_view_literals;
  const auto stop = "|prog|--stop\0"sv;
  EXPECT_EQ(sendCopyData(window, 1542, stop, static_cast<DWORD>(stop.size())), 1);
  EXPECT_EQ(first.wait(processLimit), 0);
  EXPECT_EQ(events(record("first")), (std::vector<std::string>{"ready", "handoff", "exit"}));
}

TEST_F(HandoffWindowTest, HungFirstInstanceDoesNotHoldTheSecondLaunch) {
  // A first instance whose main thread has stopped answering messages: a
  // thread of this process takes the lock and opens the real receiver, then
  // waits without pumping until the second launch is over.
  FakeWindowHost host;
  std::unique_ptr<void, HandleCloser> ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::unique_ptr<void, HandleCloser> release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Atomic because the receiver would run on the other thread.
  std::atomic<int> received = 0;
  std::thread hung([&] {
    auto holder = instance::createInstanceLockPlatform(identifier_, host);
    EXPECT_EQ(holder->acquireLock(), instance::LockOutcome::First);
    holder->openReceiver([&](std::span<const std::uint8_t>) { ++received; });
    SetEvent(ready.get());
    // This wait dispatches no messages, so one sent to a window owned by this thread stays
    // unanswered.
    WaitForSingleObject(release.get(), INFINITE);
    // Windows lets only the owning thread destroy a window or release a mutex, so the clean-up
    // stays on this thread.
    holder->closeReceiver();
    holder->releaseLock();
  });
  WaitForSingleObject(ready.get(), INFINITE);
  ASSERT_NE(handoffWindow(), nullptr);

  const auto started = std::chrono::steady_clock::now();
  ChildProcess second = launch(withArguments("second", {"--flag"}));
  const auto code = second.wait(processLimit);
  const auto took = std::chrono::steady_clock::now() - started;
  // No exit code means the limit ran out, so the child is killed before the hung thread is let go.
  if (!code) second.kill();
  SetEvent(release.get());
  hung.join();

  EXPECT_EQ(code, 0) << "the second launch waited on the hung instance for good";
  EXPECT_LT(took, std::chrono::seconds(30)) << "the hand-off's own bound is 10 s";
  EXPECT_TRUE(record("second").empty()) << "the second launch went no further than the hand-off";
  EXPECT_EQ(received, 0) << "the hung instance never handled the message while it was hung";
}

}  // namespace
}  // namespace qm::testing
