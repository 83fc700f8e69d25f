/*
 * Asks what to do about a destination file that already exists and turns each button press into a
 * signal, leaving the window open. SetPaths starts a question and blanks the details, SetDetails
 * may fill them in later, and the owner calls Dismiss once the matter is settled. The constructor
 * finds the buttons again by object name to connect them, so its two tables must use the same
 * names.
 */
#include "ui/confirmation_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "i18n/qt/form_translation.h"
#include "ui/context_help.h"
#include "ui/object_names.h"

namespace gleaner {

// Counts the characters since the last break and adds an invisible one after each "/" or after 24
// in a row: a 30-letter name is split after its 24th letter. The result is for display only, since
// the added characters mean it no longer names the file.
QString BreakablePath(const QString& path) {
  constexpr QChar kBreak(0x200B);  // zero-width space
  constexpr int kLongRun = 24;
  QString out;
  out.reserve(path.size() + path.size() / 8);
  int run = 0;
  for (QChar c : path) {
    out.append(c);
    ++run;
    if (c == QLatin1Char('/') || c == QLatin1Char(' ') || run >= kLongRun) {
      // A blank already lets the label wrap, so it only restarts the count.
      if (c != QLatin1Char(' ')) out.append(kBreak);
      run = 0;
    }
  }
  return out;
}

// CustomizeWindowHint drops the default title bar buttons and only the title is asked back, so no
// close button is requested.
ConfirmationDialog::ConfirmationDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(objname::conflict::Window);
  setWindowTitle("File Exists");
  setWindowModality(Qt::ApplicationModal);
  setProperty("helpTopic", QStringLiteral("/files/copy.fileexists.html"));

  auto* image = new QLabel(this);
  image->setObjectName(objname::conflict::Picture);
  image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
  image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* overwrite = new QLabel("Overwrite:", this);
  overwrite->setObjectName(objname::conflict::OverwriteCaption);
  destLabel_ = new QLabel(this);
  destLabel_->setObjectName(objname::conflict::Destination);
  auto* with = new QLabel("With file:", this);
  with->setObjectName(objname::conflict::WithFileCaption);
  sourceLabel_ = new QLabel(this);
  sourceLabel_->setObjectName(objname::conflict::Source);
  QFont bold = overwrite->font();
  bold.setBold(true);
  overwrite->setFont(bold);
  with->setFont(bold);
  for (QLabel* l : {destLabel_, sourceLabel_}) {
    l->setWordWrap(true);
    // Without this a file name that looks like HTML would be drawn as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(320);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  }

  destDetails_ = new QLabel(this);
  destDetails_->setObjectName(objname::conflict::DestinationDetails);
  sourceDetails_ = new QLabel(this);
  sourceDetails_->setObjectName(objname::conflict::SourceDetails);
  for (QLabel* l : {destDetails_, sourceDetails_}) {
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
  }

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(overwrite);
  texts->addWidget(destLabel_);
  texts->addWidget(destDetails_);
  texts->addSpacing(6);
  texts->addWidget(with);
  texts->addWidget(sourceLabel_);
  texts->addWidget(sourceDetails_);
  auto* top = new QHBoxLayout;
  top->addWidget(image);
  top->addLayout(texts, 1);

  struct ButtonDef {
    const char* name;
    const char* text;
    int row, col;
  };
  // Rows of the dialog; tab order follows this list.
  const ButtonDef buttonDefs[] = {
      {objname::conflict::OverwriteButton, "&Overwrite", 0, 0},    {objname::conflict::SkipButton, "&Skip", 0, 1},
      {objname::conflict::RenameButton, "&Rename", 0, 2},        {objname::conflict::OverwriteAllButton, "Overwrite &all", 1, 0},
      {objname::conflict::SkipAllButton, "S&kip all", 1, 1},     {objname::conflict::AppendButton, "A&ppend", 1, 2},
      {objname::conflict::CancelButton, "&Cancel", 2, 2},
  };
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  QWidget* previous = nullptr;
  for (const ButtonDef& s : buttonDefs) {
    auto* b = new QPushButton(s.text, this);
    b->setObjectName(s.name);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one as the default.
    b->setAutoDefault(false);
    b->setMinimumWidth(110);
    grid->addWidget(b, s.row, s.col);
    if (previous) setTabOrder(previous, b);
    previous = b;
  }
  // The empty fourth column takes the spare width, so the buttons stay together on the left.
  grid->setColumnStretch(3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(top, 1);
  layout->addSpacing(6);
  layout->addLayout(grid);
  setMinimumSize(434, 201);

  const std::pair<const char*, ConflictAnswer> answers[] = {
      {objname::conflict::OverwriteButton, ConflictAnswer::Overwrite}, {objname::conflict::OverwriteAllButton, ConflictAnswer::OverwriteAll}, {objname::conflict::SkipButton, ConflictAnswer::Skip},
      {objname::conflict::SkipAllButton, ConflictAnswer::SkipAll},   {objname::conflict::AppendButton, ConflictAnswer::Append}};
  for (const auto& [name, answer] : answers) {
    // A plain copy, because before C++20 a lambda cannot capture a structured binding.
    const ConflictAnswer a = answer;
    connect(Button(name), &QPushButton::clicked, this, [this, a] { emit answered(a); });
  }
  connect(Button(objname::conflict::RenameButton), &QPushButton::clicked, this, &ConfirmationDialog::renameRequested);
  connect(Button(objname::conflict::CancelButton), &QPushButton::clicked, this, &ConfirmationDialog::cancelRequested);
  SetHelpTopic(this, "/files/copy.fileexists.html");
  TranslateForms(this);
}

// Null when no child button has this name.
QPushButton* ConfirmationDialog::Button(const char* objectName) const {
  return findChild<QPushButton*>(QString::fromLatin1(objectName));
}

void ConfirmationDialog::SetPaths(const QString& destination, const QString& source) {
  destination_ = destination;
  source_ = source;
  destLabel_->setText(BreakablePath(destination));
  // The tooltip and the accessible name get the plain path, without the zero-width characters.
  destLabel_->setToolTip(destination);
  destLabel_->setAccessibleName(destination);
  sourceLabel_->setText(BreakablePath(source));
  sourceLabel_->setToolTip(source);
  sourceLabel_->setAccessibleName(source);
  // The form may be shown again for another pair of files, so the details of the last pair must
  // go.
  SetDetails({}, {});
  adjustSize();
}

// An empty text hides its label, leaving no blank line. A visible window only grows: at 500x240
// with a hint of 460x260 it becomes 500x260.
void ConfirmationDialog::SetDetails(const QString& destination, const QString& source) {
  destDetails_->setText(destination);
  sourceDetails_->setText(source);
  destDetails_->setVisible(!destination.isEmpty());
  sourceDetails_->setVisible(!source.isEmpty());
  if (isVisible()) resize(size().expandedTo(sizeHint()));  // the two lines arrive after the dialog shows
}

void ConfirmationDialog::Dismiss() {
  // Set only around hide(), so that closeEvent accepts a close arriving during it and ignores any
  // other.
  dismissing_ = true;
  hide();
  dismissing_ = false;
}

void ConfirmationDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Accepted here, the key reaches neither QDialog's own Escape handling nor the parent widget.
    e->accept();  // no close command
    return;
  }
  QDialog::keyPressEvent(e);
}

void ConfirmationDialog::closeEvent(QCloseEvent* e) {
  if (dismissing_) e->accept();
  else e->ignore();
}

// Runs at each showing: the window is centred again by its frame, as its size may have changed
// with the paths, and the focus returns to Overwrite from whichever button had it last.
void ConfirmationDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  if (QPushButton* first = Button(objname::conflict::OverwriteButton)) first->setFocus();
}

}  // namespace gleaner
