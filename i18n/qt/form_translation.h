#pragma once
// Applies a window's section of the language file to a Qt window. The section
// and every key start with the window's objectName ("MainForm"), then the
// component's objectName and the property:
//   MainForm.Caption                          the window title
//   MainForm.ButtonNext.Caption / .Hint       a component's caption / tooltip
//   MainForm.Memo.lines[i]                    line i of a plain-text editor
//   MainForm.DriveDamageBox.items[i]          item i of a combo box
//   MainForm.CopyTree.Columns[i].Caption      column i of a list or tree view
//
// How Qt classes take the kinds of a translated component:
//   "Caption": a page of a QTabWidget -> its tab text; else a writable QString
//              property "text" (QLabel, QAbstractButton and its check boxes and
//              radio buttons, QAction menu entries); else "title" (QGroupBox,
//              QMenu). A QLineEdit's text is input, not a caption; plain
//              panels, spin boxes and the like have none.
//   "Hint":    the "toolTip" property (every QWidget and QAction).
//   memo:      QPlainTextEdit and QTextEdit (lines of the plain text).
//   combo box: QComboBox.
//   list view: QTreeView and QTableView (and their widget forms) whose model
//              has columns; QListView has no columns and is not one.
// A component is every object the window owns, depth first in creation order,
// that has an objectName; windows of their own inside it (dialogs, but not the
// window's menus) are left to their own translation.
#include <QString>

#include <initializer_list>
#include <string_view>

class QObject;
class QWidget;

namespace gleaner {

class LanguageFile;

// Translates each window given (nullptr entries are skipped) with the
// language file in use; nothing happens when none is.
void TranslateForms(std::initializer_list<QWidget*> windows);
inline void TranslateForms(QWidget* window) { TranslateForms({window}); }
// The same against a given file (nullptr: nothing happens).
void TranslateFormFrom(const LanguageFile* file, QWidget* window);

// Sets the text property "Caption" or "Hint" of component to value when value
// is not empty and the component has that property; true when it was set.
bool SetTextProperty(QObject* component, std::string_view property, const QString& value);

}  // namespace gleaner
