#pragma once
// "Rename File": asks for the new name of an existing destination. No close
// command; Escape is the Cancel button.
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace gleaner {

class RenameDialog : public QDialog {
  Q_OBJECT
 public:
  explicit RenameDialog(QWidget* parent = nullptr);
  void SetName(const QString& name);
  QString Name() const;
  QLineEdit* Edit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  void Dismiss();

 signals:
  void okClicked(const QString& name);
  void cancelClicked();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 public slots:
  void reject() override { emit cancelClicked(); }
  void accept() override { emit okClicked(Name()); }

 private:
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool dismissing_ = false;
};

}  // namespace gleaner
