#include "ui/conflict_flow.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>

#include <thread>

#include "engine/run_control.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/confirmation_dialog.h"
#include "ui/event_list.h"
#include "ui/message_service.h"
#include "ui/rename_dialog.h"
#include "util/qt/text_conv.h"
#include "util/utils.h"

namespace gleaner {
namespace {
QString Tr(const Message& m) { return ToWideText(TranslatedText(m)); }
}  // namespace

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string FreeName(const std::string& folder, const std::string& name,
                     const std::function<bool(const std::string& path)>& exists) {
  // The extension starts at the last dot that is not the name's first character.
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > 0;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  for (int n = 2; n < 10000; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!exists(folder + candidate)) return candidate;
  }
  return name;
}

namespace {

struct FileFacts {
  bool known = false;
  int64_t size = 0;
  int64_t modified = 0;
};

FileFacts Look(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)};
}

QString DetailsText(const FileFacts& f) {
  if (!f.known) return Tr(msg::ConflictNoDetails);
  return ToWideText(FormatText(msg::ConflictDetails, FormatSize(f.size), FileTimeText(f.modified).toStdString()));
}

}  // namespace

ConflictFlow::ConflictFlow(QWidget* dialogParent, QObject* parent)
    : QObject(parent), dialogParent_(dialogParent) {
  form_ = new ConfirmationDialog(dialogParent_);
  rename_ = new RenameDialog(form_);
  connect(form_, &ConfirmationDialog::answered, this, &ConflictFlow::OnAnswer);
  connect(form_, &ConfirmationDialog::renameRequested, this, &ConflictFlow::OnRename);
  connect(form_, &ConfirmationDialog::cancelRequested, this, &ConflictFlow::OnCancel);
  connect(rename_, &RenameDialog::okClicked, this, &ConflictFlow::OnRenameOk);
  connect(rename_, &RenameDialog::cancelClicked, this, [this] { rename_->Dismiss(); });
}

ConflictFlow::~ConflictFlow() {
  if (!dialogParent_) delete form_;  // otherwise the parent window owns it
}

RunMode ConflictFlow::Mode() const {
  const RunMode m = mode ? mode() : RunMode::Copy;
  return m == RunMode::CD ? RunMode::Copy : m;
}

void ConflictFlow::Present(const std::string& destination, const std::string& source) {
  pending_.emplace_back(destination, source);
  if (!open_) ShowNext();
}

void ConflictFlow::ShowNext() {
  if (open_ || pending_.empty()) return;
  std::tie(destination_, source_) = pending_.front();
  pending_.pop_front();
  open_ = true;
  freeName_.clear();
  ++question_;
  form_->SetPaths(ToWideText(destination_), ToWideText(source_));
  LookUp();
  form_->show();
  form_->activateWindow();
}

void ConflictFlow::LookUp() {
  QPointer<ConflictFlow> self(this);
  const uint64_t question = question_;
  // Detached: a look-up stuck on a dead share holds nothing but itself; its answer is dropped then.
  std::thread([self, question, destination = destination_, source = source_] {
    const FileFacts dest = Look(destination);
    const FileFacts src = Look(source);
    const auto [folder, name] = SplitPath(destination);
    std::string free = FreeName(folder, name, [](const std::string& p) {
      struct stat st {};
      return ::lstat(p.c_str(), &st) == 0;
    });
    QMetaObject::invokeMethod(qApp, [self, question, dest, src, free = std::move(free)]() mutable {
      if (!self || self->question_ != question || !self->open_) return;
      self->freeName_ = std::move(free);
      self->form_->SetDetails(DetailsText(dest), DetailsText(src));
    }, Qt::QueuedConnection);
  }).detach();
}

void ConflictFlow::Finish() {
  rename_->Dismiss();
  form_->Dismiss();
  open_ = false;
  ShowNext();
}

void ConflictFlow::OnAnswer(ConflictAnswer answer) {
  if (!open_) return;
  if (handshake_) handshake_->Answer(answer);
  Finish();
}

void ConflictFlow::OnRename() {
  if (!open_) return;
  // A free name, so that Enter twice renames instead of overwriting; the old
  // name while the look-up has not answered.
  shownName_ = ToWideText(freeName_.empty() ? SplitPath(destination_).second : freeName_);
  rename_->SetName(shownName_);
  rename_->show();
  rename_->activateWindow();
}

void ConflictFlow::OnRenameOk(const QString& text) {
  if (!open_) return;
  if (text.isEmpty()) {  // an empty name is a Cancel
    rename_->Dismiss();
    return;
  }
  // A name is one path component: a separator or a dot name would put the
  // copy somewhere other than the destination folder.
  if (text.contains(QLatin1Char('/')) || text == QLatin1String(".") || text == QLatin1String("..") ||
      text.contains(QChar(0))) {
    Messages().Show(rename_, Tr(msg::Error), Tr(msg::BadNewName), MessageService::Buttons::Ok,
                    MessageService::Icon::Warning);
    return;  // the rename dialog stays open for a corrected name
  }
  const auto [folder, oldName] = SplitPath(destination_);
  // The field still showing the old name means the old name, byte for byte
  // (a name that is not valid UTF-8 does not survive the text field).
  const std::string newName = text == shownName_ ? (freeName_.empty() ? oldName : freeName_) : text.toStdString();
  rename_->Dismiss();
  if (newName == oldName &&
      !Messages().Show(form_, Tr(msg::ConfirmCaption), Tr(msg::ConfirmOverwrite),
                       MessageService::Buttons::OkCancel, MessageService::Icon::Question)) {
    return;  // the conflict dialog stays open
  }
  if (handshake_) handshake_->Answer(ConflictAnswer::Rename, folder + newName);
  Finish();
}

void ConflictFlow::OnCancel() {
  if (!open_) return;
  const RunMode m = Mode();
  // The network task asks with the untranslated standard caption.
  const QString caption = m == RunMode::Network ? QStringLiteral("Confirm") : Tr(msg::ConfirmCaption);
  if (!Messages().Show(form_, caption, Tr(msg::ProcessCancelConfirm), MessageService::Buttons::OkCancel,
                       MessageService::Icon::Question)) {
    return;
  }
  if (handshake_) handshake_->Cancel();
  pending_.clear();
  if (onCancelled) onCancelled(m);
  Finish();
}

}  // namespace gleaner
