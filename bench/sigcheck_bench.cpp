// Signature test of a 50 MB signed installer (target: under 300 ms).
// Makes its own test authority and installer with openssl and osslsigncode
// in a temporary folder; takes no arguments.

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/sigcheck/sigcheck.h"
#include "bench/bench_util.h"
#include "tests/update/fixtures.h"

int main() {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("lr-sigcheck-bench-" + std::to_string(::getpid()));
  lr::test::TestPki pki(dir / "pki", std::string(lr::update_publisher()));
  lr::test::spit(dir / "unsigned.exe", lr::test::make_pe(50u * 1000 * 1000));
  pki.sign(dir / "unsigned.exe", dir / "signed.exe", "good");
  const std::string ca = pki.ca_pem();

  std::vector<double> ms;
  for (int i = 0; i < 7; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = lr::verify_authenticode(dir / "signed.exe", ca, lr::update_publisher());
    auto t1 = std::chrono::steady_clock::now();
    if (!r) {
      std::fprintf(stderr, "verification failed: %s\n", r.error().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::printf("sigcheck: %.1f MB signed installer verified in %.1f ms (median of %zu; target < 300 ms)\n",
              fs::file_size(dir / "signed.exe") / 1e6, lr::bench::median(ms), ms.size());
  fs::remove_all(dir);
  return 0;
}
