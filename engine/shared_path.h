#pragma once
// A path kept as its folder, shared by the paths of one folder, and its
// name: a job list of a million files in a thousand folders holds each
// folder once. Reads as the whole path (a std::string).
#include <iosfwd>
#include <memory>
#include <string>

namespace gleaner {

class SharedPath {
 public:
  SharedPath() = default;
  SharedPath(const std::string& path) { Assign(path); }  // NOLINT: reads and writes like the string it stands for
  SharedPath(const char* path) { Assign(path); }         // NOLINT
  SharedPath& operator=(const std::string& path) {
    Assign(path);
    return *this;
  }
  SharedPath& operator=(const char* path) {
    Assign(path);
    return *this;
  }
  // folder: the part up to and with the last '/' (shared with other paths);
  // name: the rest.
  SharedPath(std::shared_ptr<const std::string> folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}

  std::string str() const { return folder_ ? *folder_ + name_ : name_; }
  operator std::string() const { return str(); }  // NOLINT
  bool empty() const { return name_.empty() && (!folder_ || folder_->empty()); }
  // The folder part, with its trailing '/' (null when the path has none).
  const std::shared_ptr<const std::string>& Folder() const { return folder_; }
  const std::string& Name() const { return name_; }

  friend bool operator==(const SharedPath& a, const SharedPath& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedPath& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedPath& a, const char* b) { return a.str() == b; }

 private:
  void Assign(const std::string& path);

  std::shared_ptr<const std::string> folder_;
  std::string name_;
};

std::ostream& operator<<(std::ostream& out, const SharedPath& p);

// A text most records do not have (the retry task's copy): a pointer's room
// while empty. Reads as a std::string.
class SparseText {
 public:
  SparseText() = default;
  SparseText(const std::string& text) { *this = text; }  // NOLINT: stands for a string
  SparseText& operator=(const std::string& text) {
    if (text.empty()) p_.reset();
    else p_ = std::make_unique<std::string>(text);
    return *this;
  }
  operator const std::string&() const { return p_ ? *p_ : Empty(); }  // NOLINT
  const std::string& str() const { return *this; }
  bool empty() const { return !p_; }
  friend bool operator==(const SparseText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SparseText& a, const char* b) { return a.str() == b; }

 private:
  static const std::string& Empty();
  std::unique_ptr<std::string> p_;
};

std::ostream& operator<<(std::ostream& out, const SparseText& t);

// Makes SharedPaths that share the folder of the path made before when it is
// the same folder (a listing goes folder by folder).
class SharedPathMaker {
 public:
  SharedPath Make(const std::string& path);

 private:
  std::shared_ptr<const std::string> last_;
};

}  // namespace gleaner
