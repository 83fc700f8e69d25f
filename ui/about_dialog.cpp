/*
 * Builds the whole About box in the constructor, from top to bottom, out of the version details,
 * the product links and fixed English texts. VersionInfo must be filled before that, because its
 * values are copied into the labels once. Translation comes after all texts are set, and size and
 * position come last because they depend on the translated texts.
 */
#include "ui/about_dialog.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "i18n/qt/form_translation.h"
#include "i18n/translate.h"
#include "ui/context_help.h"
#include "ui/object_names.h"
#include "ui/wizard_pages.h"
#include "util/utils.h"
#include "util/qt/text_conv.h"

namespace gleaner {

namespace {
}  // namespace

// Only the label is translated. It has to bring its own colon, since just a space is added between
// it and the build number.
QString AboutVersionText() {
  return ToWideText(VersionInfo.ProductVersion) + " (" + ToWideText(TranslatedText(msg::BuildLabel)) + " " + ToWideText(VersionInfo.Build) + ")";
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(objname::about::Window);
  setWindowTitle("About");
  SetHelpTopic(this, "/files/about.html");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(16, 14, 16, 12);

  auto* top = new QLabel("Gleaner 2  ", this);
  top->setObjectName(objname::about::Title);
  QFont big = top->font();
  big.setBold(true);
  // Relative to the inherited font, so the title grows with it: 10 points become 16.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  top->setFont(big);
  lay->addWidget(top);
  auto* description = new QLabel(ToWideText(VersionInfo.FileDescription), this);
  description->setObjectName(objname::about::Description);
  description->setWordWrap(true);
  lay->addWidget(description);
  lay->addSpacing(8);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  // Captions get the dialog as parent at once, because the grid joins the dialog's layout only
  // after its rows are filled.
  auto row = [&](int r, const char* captionName, const QString& caption, QWidget* value) {
    auto* c = new QLabel(caption, this);
    c->setObjectName(captionName);
    grid->addWidget(c, r, 0);
    grid->addWidget(value, r, 1);
  };
  version_ = new QLabel(AboutVersionText(), this);
  version_->setObjectName(objname::about::Version);
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row(0, objname::about::VersionCaption, "Version: ", version_);
  row(1, objname::about::WebCaption, "Web:", MakeLinkLabel(this, objname::about::WebLink, ProductLinks::Product()));
  row(2, objname::about::SupportCaption, "Support:", MakeLinkLabel(this, objname::about::SupportLink, ProductLinks::Support()));
  // Spare width goes to the values, so the captions stay narrow.
  grid->setColumnStretch(1, 1);
  lay->addLayout(grid);
  lay->addSpacing(8);
  auto* legal = new QLabel(ToWideText(VersionInfo.LegalCopyright), this);
  legal->setObjectName(objname::about::LegalNotice);
  legal->setWordWrap(true);
  lay->addWidget(legal);
  lay->addSpacing(10);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName(objname::about::OkButton);
  // Makes Enter close the box.
  ok->setDefault(true);
  help_ = new QPushButton("Help", this);
  help_->setObjectName(objname::about::HelpButton);
  ConnectHelpButton(help_);
  buttons->addWidget(ok);
  buttons->addWidget(help_);
  lay->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);  // Escape rejects, which closes too

  // A language file may replace every text above.
  TranslateForms(this);
  setMinimumWidth(360);
  // The size must be settled before the move below, which centres the box by its own rectangle.
  adjustSize();
  // The available area leaves out panels and docks. Without a screen the position is left to the
  // window system.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

}  // namespace gleaner
