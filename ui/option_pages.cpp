/*
 * Builds the wizard pages where a user picks the destination, the reading options and the files to
 * merge. Shared row builders create the controls and bind them to pointers into Settings, so an
 * edit to a bound control is stored and saved as it happens. LoadFromSettings goes the other way,
 * and the choice of signal or an equality check in the handlers keeps unchanged values from being
 * saved again. The pages follow their picker and handler pointers only at click time, so the
 * functions behind them must outlive the pages.
 */
#include "ui/option_pages.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/settings.h"
#include "ui/object_names.h"
#include "ui/page_frame.h"

namespace gleaner {

FolderPicker DefaultFolderPicker() {
  return [](QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QString(), start);
  };
}
FilePicker DefaultFilePicker() {
  return [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
}

namespace {

// Settings hold text as UTF-8, so folder names outside ASCII survive the trip there and back.
QString FromSetting(const std::string& s) { return QString::fromStdString(s); }
std::string ToSetting(const QString& s) { return s.toStdString(); }

// The folder label, the edit and its Browse button, bound to one setting.
QLineEdit* AddFolderRow(QWidget* page, QVBoxLayout* lay, const char* editName, const char* buttonName,
                        std::string* setting, FolderPicker* picker) {
  auto* label = new QLabel("Select the target folder where the processed files will be saved:", page);
  // Derived from the edit's name, because CopyOptionsPage finds its folder label by such a name to
  // hide it for a retry.
  label->setObjectName(QString(editName) + "Label");
  label->setWordWrap(true);
  auto* edit = new QLineEdit(page);
  edit->setObjectName(editName);
  edit->setAccessibleName(label->text());
  label->setBuddy(edit);
  auto* browse = new QPushButton("Browse...", page);
  browse->setObjectName(buttonName);
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  row->addWidget(browse);
  lay->addWidget(label);
  lay->addLayout(row);
  // textEdited fires for typing but not for setText, so filling the edit from LoadFromSettings
  // does not save. The handler keeps the raw setting pointer, which must stay valid as long as the
  // page.
  QObject::connect(edit, &QLineEdit::textEdited, page, [setting](const QString& t) {
    *setting = ToSetting(t);
    SaveSettings();
  });
  // The current text is the dialog's start folder, and an empty result means cancel. As setText
  // does not emit textEdited, a picked folder has to be stored and saved here.
  QObject::connect(browse, &QPushButton::clicked, page, [page, edit, setting, picker] {
    const QString dir = (*picker)(page, edit->text());
    if (dir.isEmpty()) return;
    edit->setText(dir);
    *setting = ToSetting(dir);
    SaveSettings();
  });
  return edit;
}

QSpinBox* AddSpinRow(QWidget* page, QGridLayout* grid, int row, const char* name, const QString& caption,
                     int min, int max, int step, int32_t* setting) {
  auto* label = new QLabel(caption, page);
  label->setObjectName(QString(name) + "Label");
  label->setWordWrap(true);
  auto* spin = new QSpinBox(page);
  spin->setObjectName(name);
  // Must come before the connect below: a new spin box holds 0, so a range starting at 50 moves it
  // to 50, and an attached handler would write that over the setting.
  spin->setRange(min, max);
  spin->setSingleStep(step);
  spin->setAccessibleName(caption);
  spin->setMinimumWidth(100);
  label->setBuddy(spin);
  grid->addWidget(label, row, 0);
  grid->addWidget(spin, row, 1, Qt::AlignLeft);
  // A loaded value equal to the setting stops at the check. One above max is clamped first and the
  // result saved: with a range of 0 to 3600, a stored 5000 becomes 3600.
  QObject::connect(spin, &QSpinBox::valueChanged, page, [setting](int v) {
    if (*setting == v) return;
    *setting = v;
    SaveSettings();
  });
  return spin;
}

QCheckBox* AddKeepBox(QWidget* page, QVBoxLayout* lay, const char* name, const char* value,
                      KeepClickHandler* keep) {
  auto* box = new QCheckBox("Keep the folder structure", page);
  box->setObjectName(name);
  lay->addWidget(box);
  // clicked does not fire for setChecked, so a page can preset the box without calling the
  // handler. value is kept as a pointer, so pass a string literal.
  QObject::connect(box, &QCheckBox::clicked, page, [keep, value](bool checked) {
    if (keep && *keep) (*keep)(value, checked);
  });
  return box;
}

}  // namespace

CopyOptionsPage::CopyOptionsPage(QWidget* parent, FolderPicker* picker, KeepClickHandler* keep)
    : QWidget(parent) {
  setObjectName(objname::copyopts::Page);
  auto* lay = MakePageFrame(this, objname::copyopts::Title, "Step 3 of 5: Destination and options");
  directory_ = AddFolderRow(this, lay, objname::copyopts::FolderEdit, objname::copyopts::BrowseButton, &Settings.copy_directory, picker);
  keep_ = AddKeepBox(this, lay, objname::copyopts::KeepFoldersCaption, "keep_copy", keep);
  lay->addSpacing(4);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(0, 1);
  count_ = AddSpinRow(this, grid, 0, objname::copyopts::AttemptsSpin, "Number of attempts to read bad sectors", 1, 1000000, 1,
                      &Settings.copy_count);
  time_ = AddSpinRow(this, grid, 1, objname::copyopts::PauseSpin, "Pause between retry attempts (ms)", 50, 6000000, 50,
                     &Settings.copy_interval);
  lay->addLayout(grid);

  auto* group = new QGroupBox("Copy mode:", this);
  group->setObjectName(objname::copyopts::ModeGroup);
  auto* gl = new QVBoxLayout(group);
  gl->setContentsMargins(8, 4, 8, 4);
  // Both radio buttons have group as parent, which makes them exclusive: checking one unchecks the
  // other.
  mode1_ = new WrapRadioButton("Fill bad sectors with zeroes (the most reliable way to copy multimedia files)", group);
  mode1_->setObjectName(objname::copyopts::ZeroesRadio);
  mode2_ = new WrapRadioButton("Copy the bad sectors as they are (useful for text and document files)", group);
  mode2_->setObjectName(objname::copyopts::AsReadRadio);
  gl->addWidget(mode1_);
  gl->addWidget(mode2_);
  lay->addWidget(group);
  // One handler serves both buttons. Choosing mode2_ unchecks mode1_, which arrives here with on
  // false, so copyAsIs is true and is stored; choosing mode1_ again stores false.
  connect(mode1_, &QRadioButton::toggled, this, [this](bool on) {
    const bool copyAsIs = !on;
    if (Settings.copy_mode == copyAsIs) return;
    Settings.copy_mode = copyAsIs;
    SaveSettings();
  });

  skip_ = new WrapCheckBox(
      "Fast Copy mode, skipping whole blocks containing bad sectors (makes copying much faster while "
      "practically maintaining the quality of bad sector processing)",
      this);
  skip_->setObjectName(objname::copyopts::SkipBlockCheckBox);
  lay->addWidget(skip_);
  connect(skip_, &QCheckBox::toggled, this, [](bool on) {
    if (Settings.skipblock == on) return;
    Settings.skipblock = on;
    SaveSettings();
  });

  // A title of its own for a retry, in the title's place and font.
  auto* title = findChild<QLabel*>(objname::copyopts::Title);
  auto* retryTitle = new QLabel("Step 3 of 5: Reading options", this);
  retryTitle->setObjectName(objname::copyopts::RetryTitle);
  // Reuses the bold, enlarged font from MakePageFrame. The pageTitle property below lets PageTitle
  // find this label when it is the one showing.
  retryTitle->setFont(title->font());
  retryTitle->setProperty("pageTitle", true);
  retryTitle->setWordWrap(true);
  retryTitle->hide();
  // The layout begins with title 0, spacing 1, folder label 2. This insert makes it title 0, retry
  // title 1, spacing 2, folder label 3; the note then goes in at 3. A change to the top of
  // MakePageFrame shifts these indexes.
  lay->insertWidget(1, retryTitle);
  auto* note = new QLabel("The copies are read again and written where they are.", this);
  note->setObjectName(objname::copyopts::RetryNote);
  note->setWordWrap(true);
  note->hide();
  lay->insertWidget(3, note);  // below the title, where the destination was
  retryOnly_ = {retryTitle, note};
  // ShowForRetry uses every pointer unchecked, so both findChild names must match what
  // AddFolderRow set. The search is recursive, as the layout has moved these widgets into the
  // scroll body. Hiding group also hides its radio buttons.
  copyOnly_ = {title, findChild<QWidget*>("directorycopyLabel"), directory_, findChild<QWidget*>(objname::copyopts::BrowseButton), keep_,
               group};

  auto* damageLabel =
      new QLabel("Degree of damage to the data medium (These settings affect the copying speed):", this);
  damageLabel->setObjectName(objname::copyopts::DamageCaption);
  damageLabel->setWordWrap(true);
  damage_ = new QComboBox(this);
  damage_->setObjectName(objname::copyopts::DamageCombo);
  // The position in this list is the number stored in Settings.damages, so reordering changes what
  // saved settings mean. Filling an empty combo selects index 0; the handler is connected
  // afterwards so that this does not overwrite the saved value.
  damage_->addItems({"Unknown", "Very significant", "Significant", "Moderate ", "Light", "Practically non-existent"});
  damage_->setAccessibleName(damageLabel->text());
  damageLabel->setBuddy(damage_);
  lay->addWidget(damageLabel);
  lay->addWidget(damage_, 0, Qt::AlignLeft);
  connect(damage_, &QComboBox::currentIndexChanged, this, [](int i) {
    if (i < 0 || Settings.damages == i) return;
    Settings.damages = i;
    SaveSettings();
  });

  // What the copy keeps and checks besides the files.
  struct Extra {
    // Address of the page member that receives the new box, so that LoadFromSettings can reach it
    // later.
    QCheckBox** box;
    const char* name;
    const char* caption;
    bool* setting;
  } extras[] = {
      {&goodFirst_, objname::copyopts::GoodFirstCheckBox,
       "Good data first: read the easy data of every file, then come back for the bad areas", &Settings.good_first},
      {&map_, objname::copyopts::RescueMapCheckBox, "Keep a rescue map (\"<copy>.map\") beside every copy with bad sectors",
       &Settings.rescue_map},
      {&verify_, objname::copyopts::VerifyCheckBox, "Read every finished copy back and compare it with what was read (slower)",
       &Settings.verify},
      {&sums_, objname::copyopts::ChecksumListCheckBox, "Write a SHA256SUMS list of the clean copies into the destination folder",
       &Settings.checksum_list},
  };
  lay->addSpacing(4);
  for (const Extra& e : extras) {
    auto* box = new WrapCheckBox(e.caption, this);
    box->setObjectName(e.name);
    lay->addWidget(box);
    *e.box = box;
    // setting is copied out of e because extras is local to the constructor, while the handler
    // runs after it has returned.
    connect(box, &QCheckBox::toggled, this, [setting = e.setting](bool on) {
      if (*setting == on) return;
      *setting = on;
      SaveSettings();
    });
  }
  // Has to follow the loop, which assigns goodFirst_; until then the pointer is null.
  copyOnly_.push_back(goodFirst_);  // the retry reads only what the maps miss, in its own order
  lay->addStretch();
  AddBottomHint(this, lay, objname::copyopts::Hint, "Click Next to continue...");
}

// Call this once Settings holds the stored values. Signals do fire when a control changes here,
// but their handlers return early if the setting already equals the new value.
void CopyOptionsPage::LoadFromSettings() {
  goodFirst_->setChecked(Settings.good_first);
  map_->setChecked(Settings.rescue_map);
  verify_->setChecked(Settings.verify);
  sums_->setChecked(Settings.checksum_list);
  directory_->setText(FromSetting(Settings.copy_directory));
  keep_->setChecked(Settings.keep);
  count_->setValue(Settings.copy_count);
  time_->setValue(Settings.copy_interval);
  (Settings.copy_mode ? mode2_ : mode1_)->setChecked(true);
  skip_->setChecked(Settings.skipblock);
  // Valid indexes are 0 to 5; a stored value outside them, such as 6 or -1, shows the first item.
  damage_->setCurrentIndex(Settings.damages >= 0 && Settings.damages < damage_->count() ? Settings.damages : 0);
}

bool CopyOptionsPage::KeepFolders() const { return keep_->isChecked(); }

// The two lists get opposite visibility, so each call sets the whole state and may be repeated.
// Widgets in neither list, such as the spin boxes, show in both cases.
void CopyOptionsPage::ShowForRetry(bool retry) {
  for (QWidget* w : copyOnly_) w->setVisible(!retry);
  for (QWidget* w : retryOnly_) w->setVisible(retry);
}

LanOptionsPage::LanOptionsPage(QWidget* parent, FolderPicker* picker, KeepClickHandler* keep)
    : QWidget(parent) {
  setObjectName(objname::lanopts::Page);
  auto* lay = MakePageFrame(this, objname::lanopts::Title, "Step 3 of 5: Destination and options");
  directory_ = AddFolderRow(this, lay, objname::lanopts::FolderEdit, objname::lanopts::BrowseButton, &Settings.lan_directory, picker);
  keep_ = AddKeepBox(this, lay, objname::lanopts::KeepFoldersCaption, "keep_lan", keep);
  // Starts checked on each construction. LoadFromSettings does not touch this box, and the keep
  // handler is not called.
  keep_->setChecked(true);
  lay->addSpacing(4);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(0, 1);
  time_ = AddSpinRow(this, grid, 0, objname::lanopts::IntervalSpin, "Pause between reconnection retry attempts (ms)", 0, 3600, 1,
                     &Settings.lan_interval);
  lay->addLayout(grid);
  lay->addStretch();
  AddBottomHint(this, lay, objname::lanopts::Hint, "Click Next to continue...");
}

void LanOptionsPage::LoadFromSettings() {
  directory_->setText(FromSetting(Settings.lan_directory));
  time_->setValue(Settings.lan_interval);
}

bool LanOptionsPage::KeepFolders() const { return keep_->isChecked(); }

MergeDestPage::MergeDestPage(QWidget* parent, FolderPicker* picker) : QWidget(parent) {
  setObjectName(objname::mergedest::Page);
  auto* lay = MakePageFrame(this, objname::mergedest::Title, "Step 3 of 5: Select destination");
  directory_ = AddFolderRow(this, lay, objname::mergedest::FolderEdit, objname::mergedest::BrowseButton, &Settings.split_directory, picker);
  lay->addSpacing(8);
  auto* label = new QLabel("Name of the output file:", this);
  label->setObjectName(objname::mergedest::NameCaption);
  // Not bound to Settings: the name starts empty, LoadFromSettings leaves it alone, and other code
  // reaches it through EditName.
  name_ = new QLineEdit(this);
  name_->setObjectName(objname::mergedest::NameEdit);
  name_->setAccessibleName(label->text());
  label->setBuddy(name_);
  lay->addWidget(label);
  lay->addWidget(name_);
  lay->addStretch();
  AddBottomHint(this, lay, objname::mergedest::Hint, "Click Next to continue...");
}

void MergeDestPage::LoadFromSettings() { directory_->setText(FromSetting(Settings.split_directory)); }

MergeFilesPage::MergeFilesPage(QWidget* parent, FilePicker* picker) : QWidget(parent) {
  setObjectName(objname::mergefiles::Page);
  auto* lay = MakePageFrame(this, objname::mergefiles::Title, "Step 2 of 5: Select two or more files to merge");
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  // Names and captions count from 1 but the arrays from 0, so i = 2 is "File 3".
  for (int i = 0; i < kRows; ++i) {
    const QString n = QString::number(i + 1);
    boxes_[i] = new QCheckBox("File " + n, this);
    boxes_[i]->setObjectName(objname::mergefiles::FileCheckBoxPrefix + n);
    // The first two rows start checked, as a merge takes at least two files.
    boxes_[i]->setChecked(i < 2);
    edits_[i] = new QLineEdit(this);
    edits_[i]->setObjectName(objname::mergefiles::FileEditPrefix + n);
    edits_[i]->setAccessibleName("File " + n);
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName(objname::mergefiles::FileBrowsePrefix + n + "Browse");
    browse->setAccessibleName("Browse... (File " + n + ")");
    grid->addWidget(boxes_[i], i, 0);
    grid->addWidget(edits_[i], i, 1);
    grid->addWidget(browse, i, 2);
    QLineEdit* edit = edits_[i];
    // A pick fills in the path but does not check the row's box, and CheckedFiles passes over
    // unchecked rows. A cancelled dialog keeps the old path.
    connect(browse, &QPushButton::clicked, this, [this, edit, picker] {
      const QString f = (*picker)(this);
      if (!f.isEmpty()) edit->setText(f);
    });
  }
  lay->addLayout(grid);
  lay->addSpacing(8);
  auto* help = new QLabel("To learn more please press F1 (Help).", this);
  help->setObjectName(objname::mergefiles::HelpText);
  lay->addWidget(help);
  lay->addStretch();
  AddBottomHint(this, lay, objname::mergefiles::Hint, "Click Next to continue...");
}

// encodeName gives the bytes the platform uses for file names. With boxes 1, 2 and 4 checked and
// edit 2 empty, the result is paths 1 and 4. It can have zero to five entries, so callers must not
// assume two.
std::vector<std::string> MergeFilesPage::CheckedFiles() const {
  std::vector<std::string> out;
  for (int i = 0; i < kRows; ++i)
    if (boxes_[i]->isChecked() && !edits_[i]->text().isEmpty())
      out.push_back(QFile::encodeName(edits_[i]->text()).toStdString());
  return out;
}

// Empties the paths only; the check boxes keep their state.
void MergeFilesPage::ClearEdits() {
  for (auto* e : edits_) e->clear();
}

}  // namespace gleaner
