#pragma once
// TabSheet14: the earlier copies a retry reads again. A copy is taken when a
// rescue map lies beside it; its source is the one the map names unless one
// is given for it here.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "engine/retry_job_list.h"
#include "ui/option_pages.h"

class QPushButton;
class QTreeWidget;

namespace gleaner {

// Asks for files; an empty list when the user cancelled. Replaceable in tests.
using FilesPicker = std::function<QStringList(QWidget* parent)>;
FilesPicker DefaultFilesPicker();

class RetryCopiesPage : public QWidget {
  Q_OBJECT
 public:
  RetryCopiesPage(QWidget* parent, FilesPicker* copies, FolderPicker* folder, FilePicker* source);

  // Adds a copy (or the copy of a "<copy>.map" file). A copy without a usable
  // map is refused with a message; one already listed is not added twice.
  bool AddCopy(const QString& path);
  // Adds every file below the folder that has a map beside it; the number added.
  int AddFolder(const QString& folder);
  // Gives the selected copy its source.
  void SetSource(int row, const QString& source);
  void RemoveRow(int row);
  void Clear();

  std::vector<RetryCopy> Copies() const;
  QTreeWidget* List() const { return list_; }
  // The sentence that refuses a check when this page is left ("" when it passes).
  static QString RefusalText(const RetryCopyCheck& check);

 private:
  void Refresh(int row);
  void UpdateButtons();

  QTreeWidget* list_;
  QPushButton* source_;
  QPushButton* remove_;
};

}  // namespace gleaner
