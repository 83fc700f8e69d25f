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

QString FromSetting(const std::string& s) { return QString::fromStdString(s); }
std::string ToSetting(const QString& s) { return s.toStdString(); }

// The folder label, the edit and its Browse button, bound to one setting.
QLineEdit* AddFolderRow(QWidget* page, QVBoxLayout* lay, const char* editName, const char* buttonName,
                        std::string* setting, FolderPicker* picker) {
  auto* label = new QLabel("Select the target folder where the processed files will be saved:", page);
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
  QObject::connect(edit, &QLineEdit::textEdited, page, [setting](const QString& t) {
    *setting = ToSetting(t);
    SaveSettings();
  });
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
  spin->setRange(min, max);
  spin->setSingleStep(step);
  spin->setAccessibleName(caption);
  spin->setMinimumWidth(100);
  label->setBuddy(spin);
  grid->addWidget(label, row, 0);
  grid->addWidget(spin, row, 1, Qt::AlignLeft);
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
  QObject::connect(box, &QCheckBox::clicked, page, [keep, value](bool checked) {
    if (keep && *keep) (*keep)(value, checked);
  });
  return box;
}

}  // namespace

CopyOptionsPage::CopyOptionsPage(QWidget* parent, FolderPicker* picker, KeepClickHandler* keep)
    : QWidget(parent) {
  setObjectName("TabSheet4");
  auto* lay = MakePageFrame(this, "CopyOptionsTopLabel", "Step 3 of 5: Destination and options");
  directory_ = AddFolderRow(this, lay, "directorycopy", "ButtonBrowseCopy", &Settings.copy_directory, picker);
  keep_ = AddKeepBox(this, lay, "KeepTheFoldersCopyLabel", "keep_copy", keep);
  lay->addSpacing(4);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(0, 1);
  count_ = AddSpinRow(this, grid, 0, "copy_count_edit", "Number of attempts to read bad sectors", 1, 1000000, 1,
                      &Settings.copy_count);
  time_ = AddSpinRow(this, grid, 1, "copy_time_edit", "Pause between retry attempts (ms)", 50, 6000000, 50,
                     &Settings.copy_interval);
  lay->addLayout(grid);

  auto* group = new QGroupBox("Copy mode:", this);
  group->setObjectName("CopyModeGroup");
  auto* gl = new QVBoxLayout(group);
  gl->setContentsMargins(8, 4, 8, 4);
  mode1_ = new QRadioButton("Fill bad sectors with zeroes (the most reliable way to copy multimedia files)", group);
  mode1_->setObjectName("RadioButtonCopymode1");
  mode2_ = new QRadioButton("Copy the bad sectors as they are (useful for text and document files)", group);
  mode2_->setObjectName("RadioButtonCopymode2");
  gl->addWidget(mode1_);
  gl->addWidget(mode2_);
  lay->addWidget(group);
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
  skip_->setObjectName("CheckBoxSkipBlock");
  lay->addWidget(skip_);
  connect(skip_, &QCheckBox::toggled, this, [](bool on) {
    if (Settings.skipblock == on) return;
    Settings.skipblock = on;
    SaveSettings();
  });

  // A title of its own for a retry, in the title's place and font.
  auto* title = findChild<QLabel*>("CopyOptionsTopLabel");
  auto* retryTitle = new QLabel("Step 3 of 5: Reading options", this);
  retryTitle->setObjectName("RetryOptionsTopLabel");
  retryTitle->setFont(title->font());
  retryTitle->setProperty("pageTitle", true);
  retryTitle->setWordWrap(true);
  retryTitle->hide();
  lay->insertWidget(1, retryTitle);
  auto* note = new QLabel("The copies are read again and written where they are.", this);
  note->setObjectName("RetryOptionsLabel");
  note->setWordWrap(true);
  note->hide();
  lay->insertWidget(3, note);  // below the title, where the destination was
  retryOnly_ = {retryTitle, note};
  copyOnly_ = {title, findChild<QWidget*>("directorycopyLabel"), directory_, findChild<QWidget*>("ButtonBrowseCopy"), keep_,
               group};

  auto* damageLabel =
      new QLabel("Degree of damage to the data medium (These settings affect the copying speed):", this);
  damageLabel->setObjectName("DriveDamageLabel");
  damageLabel->setWordWrap(true);
  damage_ = new QComboBox(this);
  damage_->setObjectName("DriveDamageBox");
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
    QCheckBox** box;
    const char* name;
    const char* caption;
    bool* setting;
  } extras[] = {
      {&map_, "CheckBoxRescueMap", "Keep a rescue map (\"<copy>.map\") beside every copy with bad sectors",
       &Settings.rescue_map},
      {&verify_, "CheckBoxVerify", "Read every finished copy back and compare it with what was read (slower)",
       &Settings.verify},
      {&sums_, "CheckBoxChecksumList", "Write a SHA256SUMS list of the clean copies into the destination folder",
       &Settings.checksum_list},
  };
  lay->addSpacing(4);
  for (const Extra& e : extras) {
    auto* box = new WrapCheckBox(e.caption, this);
    box->setObjectName(e.name);
    lay->addWidget(box);
    *e.box = box;
    connect(box, &QCheckBox::toggled, this, [setting = e.setting](bool on) {
      if (*setting == on) return;
      *setting = on;
      SaveSettings();
    });
  }
  lay->addStretch();
  AddBottomHint(this, lay, "CopyOptionsBottomLabel", "Click Next to continue...");
}

void CopyOptionsPage::LoadFromSettings() {
  map_->setChecked(Settings.rescue_map);
  verify_->setChecked(Settings.verify);
  sums_->setChecked(Settings.checksum_list);
  directory_->setText(FromSetting(Settings.copy_directory));
  keep_->setChecked(Settings.keep);
  count_->setValue(Settings.copy_count);
  time_->setValue(Settings.copy_interval);
  (Settings.copy_mode ? mode2_ : mode1_)->setChecked(true);
  skip_->setChecked(Settings.skipblock);
  damage_->setCurrentIndex(Settings.damages >= 0 && Settings.damages < damage_->count() ? Settings.damages : 0);
}

bool CopyOptionsPage::KeepFolders() const { return keep_->isChecked(); }

void CopyOptionsPage::ShowForRetry(bool retry) {
  for (QWidget* w : copyOnly_) w->setVisible(!retry);
  for (QWidget* w : retryOnly_) w->setVisible(retry);
}

LanOptionsPage::LanOptionsPage(QWidget* parent, FolderPicker* picker, KeepClickHandler* keep)
    : QWidget(parent) {
  setObjectName("TabSheet5");
  auto* lay = MakePageFrame(this, "LanOptionsTopLabel", "Step 3 of 5: Destination and options");
  directory_ = AddFolderRow(this, lay, "DirectoryLan", "ButtonBrowseLan", &Settings.lan_directory, picker);
  keep_ = AddKeepBox(this, lay, "KeepTheFoldersLanLbel", "keep_lan", keep);
  keep_->setChecked(true);
  lay->addSpacing(4);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(0, 1);
  time_ = AddSpinRow(this, grid, 0, "lan_time_edit", "Pause between reconnection retry attempts (ms)", 0, 3600, 1,
                     &Settings.lan_interval);
  lay->addLayout(grid);
  lay->addStretch();
  AddBottomHint(this, lay, "LanOptionsBottomLabel", "Click Next to continue...");
}

void LanOptionsPage::LoadFromSettings() {
  directory_->setText(FromSetting(Settings.lan_directory));
  time_->setValue(Settings.lan_interval);
}

bool LanOptionsPage::KeepFolders() const { return keep_->isChecked(); }

MergeDestPage::MergeDestPage(QWidget* parent, FolderPicker* picker) : QWidget(parent) {
  setObjectName("TabSheet6");
  auto* lay = MakePageFrame(this, "MergeDestTopLabel", "Step 3 of 5: Select destination");
  directory_ = AddFolderRow(this, lay, "DirectorySplit", "ButtonBroeseSplit", &Settings.split_directory, picker);
  lay->addSpacing(8);
  auto* label = new QLabel("Name of the output file:", this);
  label->setObjectName("EditNameLabel");
  name_ = new QLineEdit(this);
  name_->setObjectName("EditName");
  name_->setAccessibleName(label->text());
  label->setBuddy(name_);
  lay->addWidget(label);
  lay->addWidget(name_);
  lay->addStretch();
  AddBottomHint(this, lay, "MergeDestBottomLabel", "Click Next to continue...");
}

void MergeDestPage::LoadFromSettings() { directory_->setText(FromSetting(Settings.split_directory)); }

MergeFilesPage::MergeFilesPage(QWidget* parent, FilePicker* picker) : QWidget(parent) {
  setObjectName("TabSheet12");
  auto* lay = MakePageFrame(this, "MergeFilesTopLabel", "Step 2 of 5: Select two or more files to merge");
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  for (int i = 0; i < kRows; ++i) {
    const QString n = QString::number(i + 1);
    boxes_[i] = new QCheckBox("File " + n, this);
    boxes_[i]->setObjectName("CheckBoxFile" + n);
    boxes_[i]->setChecked(i < 2);
    edits_[i] = new QLineEdit(this);
    edits_[i]->setObjectName("EditFile" + n);
    edits_[i]->setAccessibleName("File " + n);
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName("ButtonFile" + n + "Browse");
    browse->setAccessibleName("Browse... (File " + n + ")");
    grid->addWidget(boxes_[i], i, 0);
    grid->addWidget(edits_[i], i, 1);
    grid->addWidget(browse, i, 2);
    QLineEdit* edit = edits_[i];
    connect(browse, &QPushButton::clicked, this, [this, edit, picker] {
      const QString f = (*picker)(this);
      if (!f.isEmpty()) edit->setText(f);
    });
  }
  lay->addLayout(grid);
  lay->addSpacing(8);
  auto* help = new QLabel("To learn more please press F1 (Help).", this);
  help->setObjectName("MergeHelpLabel");
  lay->addWidget(help);
  lay->addStretch();
  AddBottomHint(this, lay, "MergeFilesBottomLabel", "Click Next to continue...");
}

std::vector<std::string> MergeFilesPage::CheckedFiles() const {
  std::vector<std::string> out;
  for (int i = 0; i < kRows; ++i)
    if (boxes_[i]->isChecked() && !edits_[i]->text().isEmpty())
      out.push_back(QFile::encodeName(edits_[i]->text()).toStdString());
  return out;
}

void MergeFilesPage::ClearEdits() {
  for (auto* e : edits_) e->clear();
}

}  // namespace gleaner
