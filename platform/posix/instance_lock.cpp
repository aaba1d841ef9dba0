// The single-instance lock on Linux: an flock on a file in the user's runtime
// folder, which the system drops with the process, and a Unix-domain socket
// beside it through which a second launch hands over.
#include "instance/instance_lock_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qm::instance {

namespace {

// A Windows command line is at most 32767 UTF-16 units; this is ample.
constexpr std::size_t maxPayloadBytes = std::size_t{1} << 20;
// How long a connected sender has for its whole message before it is
// dropped: one deadline, so a sender dribbling bytes cannot hold the
// listener any longer than a silent one.
constexpr auto senderDeadline = std::chrono::milliseconds(2000);
constexpr std::uint8_t handledAnswer = 1;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A real directory, not a symlink, owned by this user and closed to others.
bool isPrivateFolder(const std::string& path) {
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::optional<std::string> runtimeFolder(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/' && isPrivateFolder(xdg)) return std::string(xdg);
  // Without a usable runtime folder: a private one of our own in /tmp. Someone
  // else may have made that name first; it is then refused, not used.
  std::string folder = "/tmp/" + std::string(identifier) + "-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!isPrivateFolder(folder)) return std::nullopt;
  return folder;
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peerIsThisUser(int socket) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == getuid();
}

bool sendAll(int socket, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads until the sender closes its side. Nothing when the sender has not
// finished by the deadline, sends too much, or the receiver is being closed
// (wake).
std::optional<std::vector<std::uint8_t>> readPayload(int connection, int wake) {
  const auto deadline = std::chrono::steady_clock::now() + senderDeadline;
  std::vector<std::uint8_t> payload;
  std::uint8_t buffer[4096];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents != 0) return std::nullopt;
    const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return payload;
    if (payload.size() + static_cast<std::size_t>(got) > maxPayloadBytes) return std::nullopt;
    payload.insert(payload.end(), buffer, buffer + got);
  }
}

class SocketTarget final : public HandoffTarget {
 public:
  explicit SocketTarget(UniqueFd socket) : socket_(std::move(socket)) {}

  void send(std::span<const std::uint8_t> payload) override {
    if (!sendAll(socket_.get(), payload)) return;
    shutdown(socket_.get(), SHUT_WR);
    // Wait, without a time limit, until the running instance has handled it
    // on its main thread (or has gone).
    std::uint8_t answer = 0;
    while (recv(socket_.get(), &answer, 1, 0) < 0 && errno == EINTR) {}
  }

 private:
  UniqueFd socket_;
};

// Accepts hand-offs on its own thread and delivers each on the main thread.
class Listener {
 public:
  Listener(UniqueFd socket, std::string path, PayloadReceiver receiver, shell::WindowHost& host, UniqueFd wakeRead,
           UniqueFd wakeWrite, struct stat bound)
      : socket_(std::move(socket)),
        path_(std::move(path)),
        wakeRead_(std::move(wakeRead)),
        wakeWrite_(std::move(wakeWrite)),
        bound_(bound),
        thread_([this, receiver = std::make_shared<PayloadReceiver>(std::move(receiver)), &host] {
          serve(receiver, host);
        }) {}

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  ~Listener() {
    const std::uint8_t wake = 1;
    while (write(wakeWrite_.get(), &wake, 1) < 0 && errno == EINTR) {}
    thread_.join();
    // Once the lock is released a new first instance may already have put
    // its own socket here; only ours is removed.
    struct stat now{};
    if (lstat(path_.c_str(), &now) == 0 && now.st_dev == bound_.st_dev && now.st_ino == bound_.st_ino) {
      unlink(path_.c_str());
    }
  }

 private:
  void serve(const std::shared_ptr<PayloadReceiver>& receiver, shell::WindowHost& host) {
    for (;;) {
      pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
      UniqueFd connection(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection || !peerIsThisUser(connection.get())) continue;
      auto payload = readPayload(connection.get(), wakeRead_.get());
      if (!payload) continue;
      // The answer is sent after the callback ran, so the sender waits for
      // it, as a window message's sender would.
      host.runOnMainThread(
          [receiver, payload = std::move(*payload), answerTo = std::make_shared<UniqueFd>(std::move(connection))] {
            (*receiver)(payload);
            ::send(answerTo->get(), &handledAnswer, 1, MSG_NOSIGNAL);
          });
    }
  }

  UniqueFd socket_;
  std::string path_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  struct stat bound_;
  std::thread thread_;  // last: starts once everything above is in place
};

class PosixInstanceLock final : public InstanceLockPlatform {
 public:
  PosixInstanceLock(std::string_view identifier, shell::WindowHost& host) : host_(host) {
    if (auto folder = runtimeFolder(identifier)) {
      lockPath_ = *folder + "/" + std::string(identifier) + ".lock";
      socketPath_ = *folder + "/" + std::string(identifier) + ".sock";
    }
  }

  LockOutcome acquireLock() override {
    // No private folder, or a lock file that cannot be opened: nothing can
    // tell us another instance runs, so this one is first.
    if (lockPath_.empty()) return LockOutcome::First;
    UniqueFd file(open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) return LockOutcome::First;
    int locked = 0;
    while ((locked = flock(file.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    const bool heldElsewhere = locked != 0 && errno == EWOULDBLOCK;
    if (locked == 0) lockHeld_ = true;
    // A second instance keeps its descriptor, unused, until it ends.
    lockFile_ = std::move(file);
    return heldElsewhere ? LockOutcome::Second : LockOutcome::First;
  }

  std::unique_ptr<HandoffTarget> findRunningInstance() override {
    const auto address = socketAddress(socketPath_);
    if (!address) return nullptr;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return nullptr;
    int connected = 0;
    while ((connected = connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address))) != 0 &&
           errno == EINTR) {}
    if (connected != 0 || !peerIsThisUser(socket.get())) return nullptr;
    return std::make_unique<SocketTarget>(std::move(socket));
  }

  void openReceiver(PayloadReceiver receiver) override {
    // Without the lock another instance may own the socket: leave it alone.
    if (!lockHeld_) return;
    const auto address = socketAddress(socketPath_);
    if (!address) return;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return;
    // Whatever is at the path belongs to an instance that no longer holds the
    // lock, so it is stale.
    unlink(socketPath_.c_str());
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return;
    struct stat bound{};
    if (lstat(socketPath_.c_str(), &bound) != 0 || listen(socket.get(), 16) != 0) return;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) return;
    listener_ = std::make_unique<Listener>(std::move(socket), socketPath_, std::move(receiver), host_,
                                           UniqueFd(wake[0]), UniqueFd(wake[1]), bound);
  }

  void releaseLock() override {
    lockHeld_ = false;
    lockFile_.reset();
  }

  void closeReceiver() override { listener_.reset(); }

 private:
  shell::WindowHost& host_;
  std::string lockPath_;
  std::string socketPath_;
  UniqueFd lockFile_;
  bool lockHeld_ = false;
  std::unique_ptr<Listener> listener_;
};

}  // namespace

std::unique_ptr<InstanceLockPlatform> createInstanceLockPlatform(std::string_view identifier, shell::WindowHost& host) {
  return std::make_unique<PosixInstanceLock>(identifier, host);
}

}  // namespace qm::instance
