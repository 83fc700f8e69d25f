/*
 * Makes one symbolic link anew from its target text and books the row. The row is announced, the
 * link read, a conflict at the destination settled, and only then the new link made. A failure is
 * reported and still returns true; false means the conflict question got no answer.
 */
#include "engine/link_copy.h"

#include "engine/file_copy_context.h"
#include "engine/file_error.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// Without a slash, npos + 1 wraps to 0, so the whole path is the name and the folder is empty.
std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

}  // namespace

bool CopyLinkRecord(const FileCopyContext& c, int record, std::string dest) {
  FileRecord& rec = c.record;
  const std::string& source = rec.SourcePath;
  const std::string name = FileNameOf(source);
  c.publish({.what = ev::FileWorking{}, .record = record});

  auto fail = [&](int err) {
    c.failWith(record, FormatText(msg::LinkError, source, ErrnoText(err)));
    return true;
  };
  // Checked first, since overwriting would remove the very link being copied.
  if (dest == source) return fail(EEXIST);
  std::string target;
  int err = 0;
  // Read before anything is removed, so an unreadable link leaves the destination untouched.
  if (!c.files.ReadLink(source, &target, &err)) return fail(err);

  if (c.files.EntryExists(dest)) {
    // Gets dest by address, so the answer can come with a new name that the steps below use.
    const std::optional<ConflictAnswer> answer = c.conflict(&dest, source);
    if (!answer) return false;
    if (*answer == ConflictAnswer::Skip || *answer == ConflictAnswer::SkipAll) {
      c.logMessage(FormatText(c.books.Mode() == RunMode::Network ? msg::LanSkippingFile : msg::SkippingFile, name));
      c.books.Skip(record, rec);
      return true;
    }
    // Overwrite (and Append, which a link cannot take) replace what is
    // there; a folder is never removed for a link.
    if (*answer != ConflictAnswer::Rename && !c.files.Remove(dest)) return fail(c.files.EntryExists(dest) ? EEXIST : 0);
  }
  c.logMessage(FormatText(msg::LinkCopied, name, target, FolderOf(source), FolderOf(dest)));
  if (!c.files.MakeLink(target, dest, &err)) return fail(err);

  c.books.Complete(record, rec, false);
  return true;
}

}  // namespace gleaner
