// Downloads one package through downloadPackage with the real minisign
// check and prints the timings as JSON; download_bench.py drives it and
// compares with the curl command-line tool.
#include <chrono>
#include <iostream>
#include <string>

#include "update/package_download.hpp"

int main(int argc, char** argv) {
  using namespace qm::update;
  using Clock = std::chrono::steady_clock;
  if (argc != 4) {
    std::cerr << "usage: qm_download_bench URL SIGNATURE_BASE64 PUBKEY_BASE64\n";
    return 2;
  }
  auto url = qm::url::Url::parse(argv[1]);
  if (!url) {
    std::cerr << "bad URL: " << url.error().message << "\n";
    return 2;
  }
  Update update;
  update.downloadUrl = std::move(*url);
  update.version = "1.0.0";  // the version download_bench.py signs for
  update.signature = argv[2];
  update.pubkey = argv[3];

  const auto start = Clock::now();
  Clock::time_point finished;
  std::size_t chunks = 0;
  const auto bytes = downloadPackage(
      update, [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, [&] { finished = Clock::now(); });
  const auto end = Clock::now();
  if (!bytes) {
    std::cerr << "download failed: " << bytes.error().message << "\n";
    return 1;
  }
  const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
  std::cout << "{\"bytes\": " << bytes->bytes.size() << ", \"chunks\": " << chunks
            << ", \"download_s\": " << seconds(finished - start) << ", \"verify_s\": " << seconds(end - finished)
            << "}\n";
  return 0;
}
