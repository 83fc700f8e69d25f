/*
 * Shows the modal language picker and puts a language choice into effect. The constructor lays out
 * the dialog with English texts, lets TranslateForms go over it and then calls Fill, which lists
 * the entries and picks the one to offer. Each entry carries its file's name apart from the text
 * on show; SelectedName returns that name and ApplyChoice turns it into the setting and the open
 * language file. OpenLanguageOfSettings opens the file from a setting already stored.
 */
#include "ui/language_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "i18n/env_language.h"
#include "i18n/qt/form_translation.h"
#include "i18n/qt/language_names.h"
#include "i18n/translate.h"
#include "settings/settings.h"
#include "ui/context_help.h"
#include "ui/language_flags.h"
#include "ui/object_names.h"
#include "ui/wizard_pages.h"
#include "util/utils.h"

namespace gleaner {

namespace {

constexpr const char* kLanguageTopic = "/files/params.language.html";

// The item's font is read, changed and set back, so its other attributes stay. A null item is
// ignored.
void SetUnderline(QTreeWidgetItem* item, bool on) {
  if (!item) return;
  QFont f = item->font(0);
  f.setUnderline(on);
  item->setFont(0, f);
}

// The release date is kept as seconds since the epoch; it is turned into a local calendar day and
// written in the locale's short form before it goes into the message.
QString VersionText() {
  const QString date = QLocale().toString(QDateTime::fromSecsSinceEpoch(VersionInfo.ReleaseDate).date(),
                                          QLocale::ShortFormat);
  return QString::fromStdString(
      FormatText(msg::WelcomeVersion, VersionInfo.ProductVersion, VersionInfo.Build, date.toStdString()));
}

}  // namespace

LanguageDialog::LanguageDialog(QWidget* parent, const QString& folder)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      folder_(folder.isEmpty() ? QString::fromStdString(DataFolder()) : folder) {
  setObjectName(objname::language::Window);
  setWindowTitle("Select your language");
  SetHelpTopic(this, kLanguageTopic);

  auto* top = new QWidget(this);
  top->setObjectName(objname::language::TopPanel);
  top->setAutoFillBackground(true);
  QPalette tp = top->palette();
  tp.setColor(QPalette::Window, Qt::white);
  tp.setColor(QPalette::WindowText, Qt::black);
  top->setPalette(tp);
  auto* tl = new QVBoxLayout(top);
  tl->setContentsMargins(12, 8, 12, 8);
  tl->setSpacing(2);
  auto* site = new QLabel(QString::fromStdString(StripUrlScheme(ProductLinks::Home().toStdString())), top);
  site->setObjectName(objname::language::SiteLink);
  QFont bold = site->font();
  bold.setBold(true);
  site->setFont(bold);
  auto* name = new QLabel("Gleaner 2  ", top);
  name->setObjectName(objname::language::ProgramName);
  QFont big = bold;
  big.setPointSizeF(bold.pointSizeF() * 1.6);
  name->setFont(big);
  auto* version = new QLabel(top);
  version->setObjectName(objname::language::ProgramVersion);
  version->setWordWrap(true);
  tl->addWidget(site, 0, Qt::AlignRight);
  tl->addWidget(name);
  tl->addWidget(version);

  auto* please = new QLabel("Please select preferred language:", this);
  please->setObjectName(objname::language::PleaseSelect);
  list_ = new QTreeWidget(this);
  list_->setObjectName(objname::language::LanguageList);
  list_->setAccessibleName("Language");
  list_->setColumnCount(1);
  list_->setHeaderLabels({"Language"});
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setIconSize(QSize(16, 16));
  // Without tracking, move events arrive only while a button is held, and the hover underline
  // would not follow the pointer.
  list_->setMouseTracking(true);
  // An item view receives its mouse events on the viewport, so the filter goes there and not on
  // the list.
  list_->viewport()->installEventFilter(this);
  please->setBuddy(list_);

  addNew_ = new QLabel("Your language is not listed? Help us translate Gleaner...", this);
  addNew_->setObjectName(objname::language::AddNewLink);
  addNew_->setWordWrap(true);
  addNew_->setAccessibleName(addNew_->text());
  addNew_->setCursor(Qt::PointingHandCursor);
  // A plain label takes no focus; this lets Tab reach it, so that Space can open the topic in
  // eventFilter.
  addNew_->setFocusPolicy(Qt::TabFocus);
  QPalette lp = addNew_->palette();
  lp.setColor(QPalette::WindowText, QColor(0, 0, 255));
  addNew_->setPalette(lp);
  addNew_->installEventFilter(this);
  SetHelpTopic(addNew_, kLanguageTopic);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(objname::language::BottomPanel);
  auto* bl = new QHBoxLayout(bottom);
  bl->setContentsMargins(0, 0, 0, 0);
  ok_ = new QPushButton("&OK", bottom);
  ok_->setObjectName(objname::language::OkButton);
  ok_->setDefault(true);
  help_ = new QPushButton("Help", bottom);
  help_->setObjectName(objname::language::HelpButton);
  // In a dialog a focused auto-default button takes over Enter; switched off here so Enter stays
  // with OK.
  help_->setAutoDefault(false);
  bl->addStretch();
  bl->addWidget(ok_);
  bl->addWidget(help_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->setSpacing(6);
  layout->addWidget(top);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 4, 12, 0);
  body->addWidget(please);
  body->addWidget(list_, 1);
  body->addWidget(addNew_);
  body->addWidget(bottom);
  layout->addLayout(body, 1);

  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  ConnectHelpButton(help_);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ok_->click(); });
  InstallContextHelp();

  TranslateForms(this);
  Fill();
  // The size is fixed before the move, because the centring subtracts the centre of the dialog's
  // own rectangle.
  setFixedSize(340, 400);
  if (QScreen* sc = screen()) move(sc->availableGeometry().center() - rect().center());
}

void LanguageDialog::Fill() {
  list_->clear();
  // Each language by its own name; the file's name stays with the entry.
  auto add = [this](const QString& name, const QString& shown) {
    auto* item = new QTreeWidgetItem(list_, QStringList{shown});
    item->setData(0, Qt::UserRole, name);
    item->setIcon(0, QIcon(LanguagePictureFor(name)));
    return item;
  };
  QTreeWidgetItem* def = add(kDefaultLanguageEntry, kDefaultLanguageEntry);
  for (const QString& name : LanguageNames(folder_)) add(name, LanguageDisplayName(folder_, name));
  // Sorting reorders the items without replacing them, so def still points at the built-in entry,
  // wherever it lands.
  list_->sortItems(0, Qt::AscendingOrder);
  // The language the environment asks for (LC_ALL, LC_MESSAGES, LANG) is
  // offered first when a file speaks it; else the built-in English.
  QTreeWidgetItem* start = def;
  const QString wanted =
      QString::fromStdString(LanguageFileForCode(folder_.toStdString(), EnvironmentLanguageCode()));
  // An empty wanted skips the loop and leaves the built-in entry. Otherwise the stored name gets
  // its extension back for the comparison: an entry Deutsch matches a wanted deutsch.lng, since
  // letter case is ignored.
  for (int i = 0; !wanted.isEmpty() && i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item != def && (item->data(0, Qt::UserRole).toString() + ".lng").compare(wanted, Qt::CaseInsensitive) == 0)
      start = item;
  }
  list_->setCurrentItem(start);
  start->setSelected(true);
  list_->setFocus();
  // Written after TranslateForms has gone over the dialog, so these three labels end up with these
  // texts whatever it put there.
  findChild<QLabel*>(objname::language::SiteLink)->setText(QString::fromStdString(StripUrlScheme(ProductLinks::Home().toStdString())));
  findChild<QLabel*>(objname::language::ProgramVersion)->setText(VersionText());
  findChild<QLabel*>(objname::language::ProgramName)->setText("Gleaner 2  ");
}

// Reads the name stored with the entry, not the caption shown, because ApplyChoice makes a file
// name from it.
QString LanguageDialog::SelectedName() const {
  const QList<QTreeWidgetItem*> sel = list_->selectedItems();
  return sel.isEmpty() ? QString() : sel.first()->data(0, Qt::UserRole).toString();
}

// Only the link's click and Space are consumed; hover and other events still go on to the base
// class.
bool LanguageDialog::eventFilter(QObject* o, QEvent* e) {
  if (o == addNew_) {
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
      QFont f = addNew_->font();
      f.setUnderline(e->type() == QEvent::Enter);
      addNew_->setFont(f);
    } else if ((e->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) ||
               (e->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space))) {
      OpenHelpTopic(kLanguageTopic, this);
      return true;
    }
  } else if (o == list_->viewport()) {
    // The entry under the pointer is underlined and the pointer is a hand.
    if (e->type() == QEvent::MouseMove || e->type() == QEvent::Leave) {
      QTreeWidgetItem* hot =
          e->type() == QEvent::MouseMove ? list_->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint()) : nullptr;
      for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = list_->topLevelItem(i);
        // The font is set only where the state changes, so a move within one row touches no item.
        // On Leave hot is null and the last underline goes.
        if (it->font(0).underline() != (it == hot)) SetUnderline(it, it == hot);
      }
      if (hot) list_->viewport()->setCursor(Qt::PointingHandCursor);
      else list_->viewport()->unsetCursor();
    }
  }
  return QDialog::eventFilter(o, e);
}

void LanguageDialog::ApplyChoice(int result, const QString& selected, const QString& folder) {
  if (result != QDialog::Accepted) return;
  if (!selected.isEmpty() && selected != kDefaultLanguageEntry) {
    Settings.language = (selected + ".lng").toStdString();
    OpenLanguageFile(folder.toStdString(), Settings.language);
  } else {
    Settings.language.clear();
    CloseLanguageFile();
  }
}

// The list outlives exec, which only hides the dialog, so the selection can still be read. The
// dialog was given no folder and so used DataFolder(), the same one passed on here.
void ShowLanguagePicker() {
  LanguageDialog form;
  const int result = form.exec();
  LanguageDialog::ApplyChoice(result, form.SelectedName(), QString::fromStdString(DataFolder()));
}

void OpenLanguageOfSettings() { OpenLanguageOfSettings(DataFolder()); }

// The resolved name default means the built-in texts; whatever file was open is closed, not left
// in use.
void OpenLanguageOfSettings(const std::string& folder) {
  const std::string file = ResolveLanguageSetting(Settings.language, folder);
  if (file == "default") {
    CloseLanguageFile();
    return;
  }
  OpenLanguageFile(folder, file);
}

}  // namespace gleaner
