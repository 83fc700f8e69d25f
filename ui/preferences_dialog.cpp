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
#include "ui/page_frame.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// The 33 x 33 picture of the language page: a globe.
QPixmap GlobePicture() {
  QImage img(33, 33, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(QPointF(12, 11), 20);
  g.setColorAt(0, QColor(140, 190, 250));
  g.setColorAt(1, QColor(20, 80, 170));
  p.setBrush(g);
  p.setPen(QPen(QColor(10, 50, 120), 1));
  const QRectF r(2.5, 2.5, 28, 28);
  p.drawEllipse(r);
  p.setPen(QPen(QColor(255, 255, 255, 170), 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(10.5, 2.5, 12, 28));
  p.drawLine(QPointF(16.5, 2.5), QPointF(16.5, 30.5));
  p.drawLine(QPointF(2.5, 16.5), QPointF(30.5, 16.5));
  p.drawLine(QPointF(5, 9.5), QPointF(28, 9.5));
  p.drawLine(QPointF(5, 23.5), QPointF(28, 23.5));
  p.end();
  return QPixmap::fromImage(img);
}

QCheckBox* AddBox(QWidget* page, QVBoxLayout* layout, const char* name, const QString& caption) {
  auto* box = new WrapCheckBox(caption, page);
  box->setObjectName(name);
  layout->addWidget(box);
  return box;
}

QLabel* AddLabel(QWidget* page, const char* name, const QString& caption, bool wrap = false) {
  auto* l = new QLabel(caption, page);
  l->setObjectName(name);
  l->setWordWrap(wrap);
  return l;
}

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent, const QString& folder)
    : QDialog(parent), folder_(folder) {
  setObjectName("PreferencesForm");
  setWindowTitle("Preferences");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  SetHelpTopic(this, "/files/params.html");

  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl");

  // Common Setting
  auto* common = new QWidget;
  common->setObjectName("CommonSetting");
  SetHelpTopic(common, "/files/params.common.html");
  auto* cl = new QVBoxLayout(common);
  cl->addWidget(AddLabel(common, "LabelOnStartUp", "On startup:"));
  auto* splash = AddBox(common, cl, "CheckBoxSplashScreen", "Show Splash screen");
  auto* timeRow = new QHBoxLayout;
  timeRow->setContentsMargins(20, 0, 0, 0);
  auto* timeLabel = AddLabel(common, "LabelShowSplashTime", "Show Splash screen for:");
  splashTime_ = new QSpinBox(common);
  splashTime_->setObjectName("SpinEditSplashTime");
  splashTime_->setRange(1, 3600);
  splashTime_->setAccessibleName("Show Splash screen for (seconds)");
  timeLabel->setBuddy(splashTime_);
  timeRow->addWidget(timeLabel);
  timeRow->addWidget(splashTime_);
  timeRow->addWidget(AddLabel(common, "LabelSecond", "seconds"));
  timeRow->addStretch();
  cl->addLayout(timeRow);
  connect(splash, &QCheckBox::toggled, splashTime_, &QWidget::setEnabled);
  cl->addSpacing(6);
  AddBox(common, cl, "UseExplorerMenuCheckBox", "File manager integration");
  AddBox(common, cl, "ShowImageCheckBox", "Show file/folder icons in Gleaner window (restart program to apply).");
  AddBox(common, cl, "MarkCheckBox", "Rename files copied from bad sectors as \"!_filename\"");
  cl->addStretch();
  pages_->addTab(common, "Common Setting");

  // Confirmations
  auto* confirm = new QWidget;
  confirm->setObjectName("Confirmations");
  SetHelpTopic(confirm, "/files/params.confirm.html");
  auto* fl = new QVBoxLayout(confirm);
  AddBox(confirm, fl, "CheckBoxConfirmShutdown", "Confirm application shutdown");
  fl->addStretch();
  pages_->addTab(confirm, "Confirmations");

  // Interface Language
  auto* lang = new QWidget;
  lang->setObjectName("InterfaceLanguage");
  SetHelpTopic(lang, "/files/params.language.html");
  auto* ll = new QGridLayout(lang);
  auto* picture = new QLabel(lang);
  picture->setObjectName("ImageLanguage");
  picture->setPixmap(GlobePicture());
  picture->setFixedSize(33, 33);
  picture->setAccessibleName("Interface language");
  ll->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
  auto* langLabel = AddLabel(lang, "LabelLanguage", "Language:");
  language_ = new QComboBox(lang);
  language_->setObjectName("ComboBoxLanguage");
  language_->setEditable(false);
  language_->setIconSize(QSize(16, 16));
  langLabel->setBuddy(language_);
  ll->addWidget(langLabel, 0, 1);
  ll->addWidget(language_, 1, 1);
  ll->addWidget(AddLabel(lang, "LabelNote", "NOTE: After you change the interface language, the program must be restarted.", true),
                2, 1);
  ll->addWidget(AddLabel(lang, "LabelInformation",
                         "Please press F1 to get more information about the localization of your copy of the program.",
                         true),
                3, 1);
  ll->setColumnStretch(1, 1);
  ll->setRowStretch(4, 1);
  ll->setHorizontalSpacing(12);
  pages_->addTab(lang, "Interface Language");

  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("ButtonOk");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("ButtonCancel");
  help_ = new QPushButton("Help", this);
  help_->setObjectName("ButtonHelp");
  help_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {ok_, cancel_, help_}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well
  ConnectHelpButton(help_);
  InstallContextHelp();

  applyExplorer = [](bool on) { ApplyExplorerIntegration(on); };
  saveSettings = [] { SaveSettings(); };

  Prepare();
  setFixedSize(470, 330);
  if (QScreen* sc = screen()) move(sc->availableGeometry().center() - rect().center());
}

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
  language_->clear();
  language_->addItem(QIcon(LanguagePictureFor(kDefaultLanguageEntry)), kDefaultLanguageEntry);
  for (const QString& name : LanguageNames(folder)) language_->addItem(QIcon(LanguagePictureFor(name)), name);
  const QString current = QString::fromStdString(Settings.language);
  const int found = current.size() > 4 ? language_->findText(current.left(current.size() - 4), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
  language_->setCurrentIndex(found > 0 ? found : 0);

  Box("CheckBoxSplashScreen")->setChecked(Settings.ShowSplash);
  splashTime_->setEnabled(Settings.ShowSplash);
  splashTime_->setValue(Settings.ShowTimeSplash);
  Box("CheckBoxConfirmShutdown")->setChecked(Settings.ShutDown);
  Box("UseExplorerMenuCheckBox")->setChecked(Settings.explorer);
  Box("ShowImageCheckBox")->setChecked(Settings.image);
  Box("MarkCheckBox")->setChecked(Settings.mark);
}

void PreferencesDialog::Apply() {
  Settings.ShowSplash = Box("CheckBoxSplashScreen")->isChecked();
  Settings.ShowTimeSplash = splashTime_->value();
  Settings.ShutDown = Box("CheckBoxConfirmShutdown")->isChecked();
  Settings.explorer = Box("UseExplorerMenuCheckBox")->isChecked();
  if (applyExplorer) applyExplorer(Settings.explorer);
  const QString folder = folder_.isEmpty() ? QString::fromStdString(DataFolder()) : folder_;
  const std::string file = (language_->currentText() + ".lng").toStdString();
  Settings.language = language_->currentIndex() > 0 && !FindLanguageFile(folder.toStdString(), file).empty()
                          ? file
                          : std::string("default");
  Settings.image = Box("ShowImageCheckBox")->isChecked();
  Settings.mark = Box("MarkCheckBox")->isChecked();
  if (saveSettings) saveSettings();
}

}  // namespace gleaner
