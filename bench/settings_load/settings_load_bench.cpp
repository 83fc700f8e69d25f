// What reading a large settings file costs at start-up: stores of 1, 2 and 4
// MB (the largest the store accepts) holding one value per line, in one key
// and spread over many keys in reverse order, read by a fresh store. Peer in
// the same run: `wc -l` over the same file (read and split into lines, the
// least any reader does). Linear parsing shows as a time per MB that stays the
// same from 1 to 4 MB and a small, steady ratio to the peer.
//
//   gleaner_bench_settings_load [folder]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "settings/file_registry_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A store of about `bytes` bytes: values "v0".."vN" in one key, or one key per
// value with the keys written from the last to the first.
std::string StoreText(std::size_t bytes, bool manyKeys) {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  if (!manyKeys) text += "[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\2.0]\n";
  std::size_t n = 0;
  while (text.size() < bytes) {
    text += "\"v" + std::to_string(n) + "\"=dword:00000001\n";
    ++n;
  }
  if (!manyKeys) return text;
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  for (std::size_t i = n; i-- > 0 && out.size() + 64 < bytes;)
    out += "[HKEY_CURRENT_USER\\K\\k" + std::to_string(i) + "]\n\"v\"=dword:00000001\n";
  return out;
}

double TimeStore(const std::string& path) {
  auto t0 = Clock::now();
  gleaner::FileRegistryStore store(path);
  const bool found = store.KeyExists("\\Software") || store.KeyExists("\\K");
  auto t1 = Clock::now();
  if (!found) {
    std::fprintf(stderr, "the store did not read %s\n", path.c_str());
    std::exit(1);
  }
  return Seconds(t0, t1);
}

double TimeWc(const std::string& path) {
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Its count is not wanted here, only the time it takes to read the file.
    if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 1);
    ::execlp("wc", "wc", "-l", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return Seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string dir = base + "/gleaner-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) {
    std::fprintf(stderr, "cannot make a scratch folder under %s\n", base.c_str());
    return 1;
  }
  std::printf("%-26s %8s %9s %11s %11s %11s %8s\n", "store", "MB", "lines", "store s", "s per MB", "wc -l s",
              "ratio");
  for (bool manyKeys : {false, true}) {
    for (std::size_t mb : {1, 2, 4}) {
      const std::string path = dir + "/Gleaner.reg";
      const std::string text = StoreText(mb * 1000 * 1000, manyKeys);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      std::size_t lines = 0;
      for (char c : text) lines += c == '\n';
      double ours = 1e9, peer = 1e9;
      for (int run = 0; run < 3; ++run) {  // the best of three
        ours = std::min(ours, TimeStore(path));
        peer = std::min(peer, TimeWc(path));
      }
      std::printf("%-26s %8.1f %9zu %11.3f %11.3f %11.3f %8.1f\n",
                  manyKeys ? "one key per value, reversed" : "values in one key",
                  static_cast<double>(text.size()) / 1e6, lines, ours, ours / (static_cast<double>(text.size()) / 1e6),
                  peer, ours / peer);
    }
  }
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
