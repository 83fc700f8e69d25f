// What one SaveSettings costs, as the destination edits call it at every
// keystroke: the whole record written durably (temporary file, fsync, rename).
// Peers in the same run and folder: the bare minimum of one durable write of
// the same bytes in-process (open, write, fsync, close), and `dd conv=fsync`
// started once per save.
//
//   gleaner_bench_settings_save [saves] [folder]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/file_registry_store.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string ReadAll(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int saves = argc > 1 ? std::atoi(argv[1]) : 300;
  std::string base = argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string dir = base + "/gleaner-bench-XXXXXX";
  if (!::mkdtemp(dir.data()) || saves <= 0) {
    std::fprintf(stderr, "cannot make a scratch folder under %s\n", base.c_str());
    return 1;
  }
  const std::string path = dir + "/Tidewell/Gleaner.reg";

  gleaner::FileRegistryStore store(path);
  gleaner::SettingsRec rec;
  gleaner::LoadSettings(store, rec);
  gleaner::SaveSettings(store, rec);
  // Typing a destination folder, one character per save.
  std::string typed = "/media/user/Rescue disk/Files Copied by Gleaner/";
  auto t0 = Clock::now();
  for (int i = 0; i < saves; ++i) {
    rec.copy_directory = typed.substr(0, 1 + i % typed.size()) + std::to_string(i);
    if (!gleaner::SaveSettings(store, rec)) {
      std::fprintf(stderr, "save %d failed\n", i);
      return 1;
    }
  }
  auto t1 = Clock::now();
  const std::string text = ReadAll(path);

  // Peer 1: one durable write of the same bytes, no temporary file, no rename.
  const std::string plain = dir + "/plain.reg";
  auto p0 = Clock::now();
  for (int i = 0; i < saves; ++i) {
    int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
      std::fprintf(stderr, "plain write failed\n");
      return 1;
    }
    ::close(fd);
  }
  auto p1 = Clock::now();

  // Peer 2: dd writing the same file durably, started once per save.
  const std::string ddOut = "of=" + dir + "/dd.reg";
  const std::string ddIn = "if=" + path;
  auto d0 = Clock::now();
  for (int i = 0; i < saves; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("dd", "dd", ddIn.c_str(), ddOut.c_str(), "conv=fsync", "status=none", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "dd failed\n");
      return 1;
    }
  }
  auto d1 = Clock::now();

  const double ours = Seconds(t0, t1) / saves * 1e6;
  const double bare = Seconds(p0, p1) / saves * 1e6;
  const double dd = Seconds(d0, d1) / saves * 1e6;
  std::printf("settings file: %zu bytes, %d saves in %s\n", text.size(), saves, dir.c_str());
  std::printf("SaveSettings (temp file + fsync + rename):               %9.1f us per save\n", ours);
  std::printf("bare open+write+fsync of the same bytes:                  %9.1f us per save  (ours / bare = %.2f)\n",
              bare, ours / bare);
  std::printf("dd conv=fsync of the same bytes:                          %9.1f us per save  (ours / dd   = %.2f)\n",
              dd, ours / dd);
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
