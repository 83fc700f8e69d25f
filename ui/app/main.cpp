#include <QApplication>

#include "ui/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QApplication::setApplicationDisplayName("Gleaner 2");
  gleaner::TMainForm form;
  form.show();
  return app.exec();
}
