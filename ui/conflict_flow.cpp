#include "ui/conflict_flow.h"

#include "engine/run_control.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/confirmation_dialog.h"
#include "ui/message_service.h"
#include "ui/rename_dialog.h"
#include "util/qt/text_conv.h"

namespace gleaner {
namespace {
QString Tr(const Message& m) { return ToWideText(TranslatedText(m)); }
}  // namespace

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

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
  form_->SetPaths(ToWideText(destination_), ToWideText(source_));
  form_->show();
  form_->activateWindow();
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
  shownName_ = ToWideText(SplitPath(destination_).second);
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
  const std::string newName = text == shownName_ ? oldName : text.toStdString();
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
