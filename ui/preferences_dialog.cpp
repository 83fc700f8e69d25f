/*
 * Builds the preferences window once, then moves values between its controls and the global
 * Settings record. The constructor creates the three pages, wires the buttons and ends with
 * Prepare, which fills the controls; showEvent runs Prepare again. Until OK is clicked, edits live
 * in the widgets alone; Apply then copies them into Settings and calls the two replaceable hooks.
 * Check boxes have no member of their own and are looked up by object name through Box, so AddBox,
 * Prepare and Apply must use the same names.
 */
#include "ui/preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>

#include "i18n/language_file.h"
#include "i18n/qt/form_translation.h"
#include "i18n/qt/language_names.h"
#include "settings/explorer_integration.h"
#include "settings/settings.h"
#include "ui/context_help.h"
#include "ui/language_flags.h"
#include "ui/object_names.h"
#include "ui/page_frame.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// The 33 x 33 picture of the language page: a globe.
QPixmap GlobePicture() {
  QImage img(33, 33, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so without this fill the corners outside the globe
  // would show garbage.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(QPointF(12, 11), 20);
  g.setColorAt(0, QColor(140, 190, 250));
  g.setColorAt(1, QColor(20, 80, 170));
  p.setBrush(g);
  p.setPen(QPen(QColor(10, 50, 120), 1));
  // The half-pixel offsets centre a one-pixel pen on whole pixels. The circle runs from 2.5 to
  // 30.5, so its centre is 16.5, the middle of the 33-pixel picture and the place of the axis and
  // equator below.
  const QRectF r(2.5, 2.5, 28, 28);
  p.drawEllipse(r);
  p.setPen(QPen(QColor(255, 255, 255, 170), 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(10.5, 2.5, 12, 28));
  p.drawLine(QPointF(16.5, 2.5), QPointF(16.5, 30.5));
  p.drawLine(QPointF(2.5, 16.5), QPointF(30.5, 16.5));
  // These two parallels lie 7 above and below the equator. In a circle of radius 14 the half chord
  // there is about 12.1, so 5 to 28 stays inside the edge.
  p.drawLine(QPointF(5, 9.5), QPointF(28, 9.5));
  p.drawLine(QPointF(5, 23.5), QPointF(28, 23.5));
  p.end();
  return QPixmap::fromImage(img);
}

// Places the box in the layout itself, unlike AddLabel. The name is the key by which Box finds it
// later.
QCheckBox* AddBox(QWidget* page, QVBoxLayout* layout, const char* name, const QString& caption) {
  auto* box = new WrapCheckBox(caption, page);
  box->setObjectName(name);
  layout->addWidget(box);
  return box;
}

// Leaves placing to the caller, since labels go into rows and grids as well as page columns.
QLabel* AddLabel(QWidget* page, const char* name, const QString& caption, bool wrap = false) {
  auto* l = new QLabel(caption, page);
  l->setObjectName(name);
  l->setWordWrap(wrap);
  return l;
}

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent, const QString& folder)
    : QDialog(parent), folder_(folder) {
  setObjectName(objname::preferences::Window);
  setWindowTitle("Preferences");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  SetHelpTopic(this, "/files/params.html");

  pages_ = new QTabWidget(this);
  pages_->setObjectName(objname::preferences::Tabs);

  // Common Setting
  auto* common = new QWidget;
  // The page is created without a parent; addTab below hands it to the tab widget, which then owns
  // it.
  common->setObjectName(objname::preferences::CommonPage);
  SetHelpTopic(common, "/files/params.common.html");
  auto* cl = new QVBoxLayout(common);
  cl->addWidget(AddLabel(common, objname::preferences::OnStartUpCaption, "On startup:"));
  auto* splash = AddBox(common, cl, objname::preferences::SplashScreenCheckBox, "Show Splash screen");
  auto* timeRow = new QHBoxLayout;
  timeRow->setContentsMargins(20, 0, 0, 0);
  auto* timeLabel = AddLabel(common, objname::preferences::SplashTimeCaption, "Show Splash screen for:");
  splashTime_ = new QSpinBox(common);
  splashTime_->setObjectName(objname::preferences::SplashTimeSpin);
  splashTime_->setRange(1, 3600);
  splashTime_->setAccessibleName("Show Splash screen for (seconds)");
  timeLabel->setBuddy(splashTime_);
  timeRow->addWidget(timeLabel);
  timeRow->addWidget(splashTime_);
  timeRow->addWidget(AddLabel(common, objname::preferences::SecondsCaption, "seconds"));
  timeRow->addStretch();
  cl->addLayout(timeRow);
  // Follows changes of the box only. Prepare sets the enabled state itself, because toggled is not
  // emitted when setChecked leaves the box as it was.
  connect(splash, &QCheckBox::toggled, splashTime_, &QWidget::setEnabled);
  cl->addSpacing(6);
  AddBox(common, cl, objname::preferences::FileManagerMenuCheckBox, "File manager integration");
  AddBox(common, cl, objname::preferences::ShowImageCheckBox, "Show file/folder icons in Gleaner window (restart program to apply).");
  AddBox(common, cl, objname::preferences::MarkCheckBox, "Rename files copied from bad sectors as \"!_filename\"");
  cl->addStretch();
  pages_->addTab(common, "Common Setting");

  // Confirmations
  auto* confirm = new QWidget;
  confirm->setObjectName(objname::preferences::ConfirmationsPage);
  SetHelpTopic(confirm, "/files/params.confirm.html");
  auto* fl = new QVBoxLayout(confirm);
  AddBox(confirm, fl, objname::preferences::ConfirmExitCheckBox, "Confirm application shutdown");
  fl->addStretch();
  pages_->addTab(confirm, objname::preferences::ConfirmationsPage);

  // Interface Language
  auto* lang = new QWidget;
  lang->setObjectName(objname::preferences::LanguagePage);
  SetHelpTopic(lang, "/files/params.language.html");
  auto* ll = new QGridLayout(lang);
  auto* picture = new QLabel(lang);
  picture->setObjectName(objname::preferences::LanguagePicture);
  picture->setPixmap(GlobePicture());
  picture->setFixedSize(33, 33);
  picture->setAccessibleName("Interface language");
  ll->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
  auto* langLabel = AddLabel(lang, objname::preferences::LanguageCaption, "Language:");
  language_ = new QComboBox(lang);
  language_->setObjectName(objname::preferences::LanguageCombo);
  language_->setEditable(false);
  language_->setIconSize(QSize(16, 16));
  langLabel->setBuddy(language_);
  ll->addWidget(langLabel, 0, 1);
  ll->addWidget(language_, 1, 1);
  ll->addWidget(AddLabel(lang, objname::preferences::Note, "NOTE: After you change the interface language, the program must be restarted.", true),
                2, 1);
  ll->addWidget(AddLabel(lang, objname::preferences::Information,
                         "Please press F1 to get more information about the localization of your copy of the program.",
                         true),
                3, 1);
  ll->setColumnStretch(1, 1);
  // Row 4 holds nothing and takes the spare height, which keeps the rows above it together at the
  // top.
  ll->setRowStretch(4, 1);
  ll->setHorizontalSpacing(12);
  // ShowPage casts Page to a tab index, so the order of the addTab calls must match the enum: this
  // third tab is index 2, Page::Language.
  pages_->addTab(lang, "Interface Language");

  ok_ = new QPushButton("OK", this);
  ok_->setObjectName(objname::preferences::OkButton);
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName(objname::preferences::CancelButton);
  help_ = new QPushButton("Help", this);
  help_->setObjectName(objname::preferences::HelpButton);
  // Buttons in a dialog are auto-default, so Enter with the focus here would press Help; with this
  // off it presses OK.
  help_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {ok_, cancel_, help_}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);

  // Settings must be complete before accept() ends exec(), so that a caller of ShowPage can read
  // them on return.
  connect(ok_, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well
  ConnectHelpButton(help_);
  InstallContextHelp();

  // Apply reads these members when OK is clicked, so they may be replaced after construction; an
  // empty function is skipped.
  applyExplorer = [](bool on) { ApplyExplorerIntegration(on); };
  saveSettings = [] { SaveSettings(); };

  // Needs every control to exist, so it comes after the pages are built.
  Prepare();
  setFixedSize(470, 330);
  // The size must be fixed before this line, because rect() supplies the offset: for 470 x 330 its
  // centre is (234, 164).
  if (QScreen* sc = screen()) move(sc->availableGeometry().center() - rect().center());
}

// Searches the whole child tree and gives nullptr for an unknown name, so each name used in
// Prepare and Apply must belong to a box made in the constructor.
QCheckBox* PreferencesDialog::Box(const char* objectName) const { return findChild<QCheckBox*>(objectName); }

int PreferencesDialog::ShowPage(Page page) {
  pages_->setCurrentIndex(static_cast<int>(page));
  return exec();
}

void PreferencesDialog::showEvent(QShowEvent* e) {
  Prepare();
  QDialog::showEvent(e);
}

void PreferencesDialog::Prepare() {
  TranslateForms(this);
  const QString folder = folder_.isEmpty() ? QString::fromStdString(DataFolder()) : folder_;
  // The constructor has already filled the list once before the first showing, so without this the
  // entries would double.
  language_->clear();
  // This entry must stay at index 0, which Apply stores as "default".
  language_->addItem(QIcon(LanguagePictureFor(kDefaultLanguageEntry)), kDefaultLanguageEntry, QString(kDefaultLanguageEntry));
  // Each language by its own name; the file's name stays with the entry.
  for (const QString& name : LanguageNames(folder))
    language_->addItem(QIcon(LanguagePictureFor(name)), LanguageDisplayName(folder, name), name);
  const QString current = QString::fromStdString(Settings.language);
  // Cuts the four characters of ".lng" to match an entry's data: "German.lng" gives "German". A
  // value of four characters or fewer leaves no name and counts as not found.
  const int found = current.size() > 4 ? language_->findData(current.left(current.size() - 4), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
  // Both 0 and -1 (not found) select the default entry.
  language_->setCurrentIndex(found > 0 ? found : 0);

  Box(objname::preferences::SplashScreenCheckBox)->setChecked(Settings.ShowSplash);
  splashTime_->setEnabled(Settings.ShowSplash);
  // The spin box keeps values within 1 to 3600, so a stored 0 shows as 1 and OK then writes back
  // 1.
  splashTime_->setValue(Settings.ShowTimeSplash);
  Box(objname::preferences::ConfirmExitCheckBox)->setChecked(Settings.ShutDown);
  Box(objname::preferences::FileManagerMenuCheckBox)->setChecked(Settings.explorer);
  Box(objname::preferences::ShowImageCheckBox)->setChecked(Settings.image);
  Box(objname::preferences::MarkCheckBox)->setChecked(Settings.mark);
}

void PreferencesDialog::Apply() {
  Settings.ShowSplash = Box(objname::preferences::SplashScreenCheckBox)->isChecked();
  Settings.ShowTimeSplash = splashTime_->value();
  Settings.ShutDown = Box(objname::preferences::ConfirmExitCheckBox)->isChecked();
  Settings.explorer = Box(objname::preferences::FileManagerMenuCheckBox)->isChecked();
  // Runs on every OK, whether or not the box was changed.
  if (applyExplorer) applyExplorer(Settings.explorer);
  const QString folder = folder_.isEmpty() ? QString::fromStdString(DataFolder()) : folder_;
  const std::string file = (language_->currentData().toString() + ".lng").toStdString();
  // The file is looked up again, since it may have gone after the list was built; in that case
  // "default" is stored, as for index 0.
  Settings.language = language_->currentIndex() > 0 && !FindLanguageFile(folder.toStdString(), file).empty()
                          ? file
                          : std::string("default");
  Settings.image = Box(objname::preferences::ShowImageCheckBox)->isChecked();
  Settings.mark = Box(objname::preferences::MarkCheckBox)->isChecked();
  // Comes last so that the save sees every field set above.
  if (saveSettings) saveSettings();
}

}  // namespace gleaner
