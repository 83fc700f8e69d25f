/*
 * Splits paths after their last slash, so that paths made one after another by a SharedPathMaker
 * can hold one folder string between them.
 */
#include "engine/shared_path.h"

#include <ostream>

namespace gleaner {

void SharedPath::Assign(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder_.reset();
    name_ = path;
    return;
  }
  folder_ = std::make_shared<const std::string>(path, 0, slash + 1);
  name_.assign(path, slash + 1);
}

std::ostream& operator<<(std::ostream& out, const SharedPath& p) { return out << p.str(); }

const std::string& SparseText::Empty() {
  static const std::string empty;
  return empty;
}

std::ostream& operator<<(std::ostream& out, const SparseText& t) { return out << t.str(); }

SharedPath SharedPathMaker::Make(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return SharedPath(path);
  // Lengths are compared first, so after "/a/b/x" the path "/a/bc/y" fails at once (5 against 6).
  // A path without a slash leaves last_ as it was.
  if (!last_ || last_->size() != slash + 1 || path.compare(0, slash + 1, *last_) != 0)
    last_ = std::make_shared<const std::string>(path, 0, slash + 1);
  return SharedPath(last_, path.substr(slash + 1));
}

}  // namespace gleaner
