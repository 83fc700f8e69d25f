/*
 * Builds the job list from paths on disk. NormalisePath works on text alone; BuildCopyJobList then
 * looks each source up, turns files into waiting records and walks folders through a queue. What
 * it cannot use goes into the BuildResult instead of stopping the build, so the caller decides
 * what to say about it.
 */
#include "cli/job_list_builder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <deque>
#include <memory>

#include "util/utils.h"

namespace gleaner::cli {
namespace {

void AddRecord(const std::string& path, RunMode buildMode, JobList* jobs) {
  auto rec = std::make_unique<TFileInf>();
  rec->SourcePath = path;
  rec->Size = FileSizeOf(path);
  rec->BuildMode = buildMode;
  rec->Status = fsWaiting;
  jobs->Append(std::move(rec));
}

// The root already ends in its slash, so joining it the usual way would give "//name".
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

// Splits at slashes and keeps a stack of parts that ".." pops. With cwd "/home/u", "../x/./y//"
// gives "/home/x/y"; a ".." above the root is dropped, and an empty path gives the cwd.
std::string NormalisePath(const std::string& path, const std::string& cwd) {
  std::string full = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

BuildResult BuildCopyJobList(const std::vector<std::string>& sources, RunMode mode, JobList* jobs) {
  BuildResult result;
  for (const auto& source : sources) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
      result.missing.push_back(source);
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      AddRecord(source, mode, jobs);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      result.skipped.push_back(source);
      continue;
    }
    std::deque<std::string> queue{source};
    while (!queue.empty()) {
      std::string folder = std::move(queue.front());
      queue.pop_front();
      DIR* dir = ::opendir(folder.c_str());
      if (!dir) continue;  // unreadable folders yield nothing; the build goes on
      bool empty = true;
      while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // An entry that is later skipped still counts, so a folder holding just a pipe or a linked
        // folder is not recorded as empty.
        empty = false;
        std::string full = Join(folder, name);
        struct stat est {};
        if (::stat(full.c_str(), &est) != 0) {
          result.skipped.push_back(full);  // dangling link or vanished entry
          continue;
        }
        if (S_ISDIR(est.st_mode)) {
          struct stat lst {};
          // stat has followed the link, so lstat is needed to tell a real subfolder from a link to
          // one.
          if (::lstat(full.c_str(), &lst) == 0 && !S_ISLNK(lst.st_mode)) queue.push_back(full);
        } else if (S_ISREG(est.st_mode)) {
          AddRecord(full, mode, jobs);
        } else {
          result.skipped.push_back(full);
        }
      }
      ::closedir(dir);
      if (empty) jobs->AddEmptyFolder(folder);
    }
  }
  return result;
}

void BuildMergeJobList(const std::vector<std::string>& copies, JobList* jobs) {
  for (const auto& c : copies) AddRecord(c, RunMode{0}, jobs);
}

}  // namespace gleaner::cli
