/*
 * Walks a Qt window's object tree and overwrites its texts with those a language file holds for
 * it. TranslateForms passes each window with the file in use to TranslateFormFrom, which sets the
 * title and starts a Translator on the window's children. Component then recurses, building keys
 * from object names and reading them through Text and Lines. Where an entry is missing, the text
 * already shown stays.
 */
#include "i18n/qt/form_translation.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <string>

#include "i18n/language_file.h"
#include "i18n/translate.h"

namespace gleaner {

namespace {

// The QTabWidget whose page w is, with its index; nullptr otherwise.
QTabWidget* TabOf(QObject* o, int* index) {
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return nullptr;
  // A page sits in the tab widget's internal QStackedWidget.
  auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  if (!tabs) return nullptr;
  *index = tabs->indexOf(w);
  // indexOf gives -1 for a widget in the stack that is not a page.
  return *index >= 0 ? tabs : nullptr;
}

// Finds the property by name at run time, so one function serves widgets and actions alike; false
// lets the caller try another name.
bool SetStringProperty(QObject* o, const char* name, const QString& value) {
  const QMetaObject* mo = o->metaObject();
  const int i = mo->indexOfProperty(name);
  if (i < 0) return false;
  const QMetaProperty p = mo->property(i);
  // A spin box has a "text" property too, but a read-only one, so it is refused here.
  if (!p.isWritable() || p.metaType().id() != QMetaType::QString) return false;
  return p.write(o, value);
}

// Keeps only a reference to the file, which must outlive it; window_ serves both as the section
// name and as the start of every key.
class Translator {
 public:
  Translator(const LanguageFile& file, std::string window) : file_(file), window_(std::move(window)) {}

  void Component(QObject* c) {
    const std::string name = c->objectName().toStdString();
    // An object without a name has no keys of its own, but its children are still visited below.
    if (!name.empty()) {
      const std::string base = window_ + "." + name;
      SetTextProperty(c, "Caption", Text(base + ".Caption"));
      SetTextProperty(c, "Hint", Text(base + ".Hint"));
      if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) {
        QString text = memo->toPlainText();
        if (Lines(base, text)) memo->setPlainText(text);
      } else if (auto* rich = qobject_cast<QTextEdit*>(c)) {
        QString text = rich->toPlainText();
        if (Lines(base, text)) rich->setPlainText(text);
      }
      if (auto* combo = qobject_cast<QComboBox*>(c)) {
        for (int i = 0; i < combo->count(); ++i) {
          const QString t = Text(base + ".items[" + std::to_string(i) + "]");
          if (!t.isEmpty()) combo->setItemText(i, t);
        }
      }
      if (qobject_cast<QTreeView*>(c) || qobject_cast<QTableView*>(c)) {
        // A view may have no model yet; its headers are then left alone.
        if (QAbstractItemModel* model = static_cast<QAbstractItemView*>(c)->model()) {
          for (int i = 0; i < model->columnCount(); ++i) {
            const QString t = Text(base + ".Columns[" + std::to_string(i) + "].Caption");
            if (!t.isEmpty()) model->setHeaderData(i, Qt::Horizontal, t);
          }
        }
      }
    }
    for (QObject* child : c->children()) {
      // Null for objects that are not widgets, such as actions; these are translated as well.
      auto* w = qobject_cast<QWidget*>(child);
      // A dialog inside the window is a window of its own, with its own section.
      if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
      Component(child);
    }
  }

  // A missing entry and an empty one both come back as an empty string, which callers take as
  // "leave the text alone".
  QString Text(const std::string& key) const {
    const auto v = file_.Lookup(window_, key);
    return v ? QString::fromUtf8(v->data(), static_cast<qsizetype>(v->size())) : QString();
  }

 private:
  // Replaces the lines of text that have an entry other than "fsdef"; true if any did.
  bool Lines(const std::string& base, QString& text) const {
    if (text.isEmpty()) return false;
    QStringList lines = text.split('\n');
    bool changed = false;
    for (int i = 0; i < lines.size(); ++i) {
      // Looks up directly instead of through Text, because here an empty entry counts and blanks
      // its line. With the text "a\nb" and only lines[1]=x, the result is "a\nx"; entries beyond
      // the last line are not used.
      const auto v = file_.Lookup(window_, base + ".lines[" + std::to_string(i) + "]");
      if (!v || *v == "fsdef") continue;
      lines[i] = QString::fromUtf8(v->data(), static_cast<qsizetype>(v->size()));
      changed = true;
    }
    if (changed) text = lines.join('\n');
    return changed;
  }

  const LanguageFile& file_;
  const std::string window_;
};

}  // namespace

bool SetTextProperty(QObject* component, std::string_view property, const QString& value) {
  if (!component || value.isEmpty()) return false;
  if (property == "Caption") {
    int index = -1;
    // Tested first, because a page may have a "title" or "text" of its own that would otherwise
    // take the tab's caption.
    if (QTabWidget* tabs = TabOf(component, &index)) {
      tabs->setTabText(index, value);
      return true;
    }
    // The window's own title is keyed by the window name alone, never here.
    if (auto* w = qobject_cast<QWidget*>(component); w && w->isWindow() && !qobject_cast<QMenu*>(w)) return false;
    // An edit's text is the user's input, not a caption.
    if (qobject_cast<QLineEdit*>(component)) return false;
    // The order matters only for a class with both properties; a group box has no "text", so the
    // first call fails and "title" is set.
    return SetStringProperty(component, "text", value) || SetStringProperty(component, "title", value);
  }
  if (property == "Hint") return SetStringProperty(component, "toolTip", value);
  return false;
}

void TranslateFormFrom(const LanguageFile* file, QWidget* window) {
  if (!file || !window) return;
  const std::string name = window->objectName().toStdString();
  if (name.empty()) return;
  Translator t(*file, name);
  const QString title = t.Text(name + ".Caption");
  if (!title.isEmpty()) window->setWindowTitle(title);
  // Starts at the children, since passing the window itself to Component would look for keys with
  // its name doubled, as in "MainForm.MainForm.Hint".
  for (QObject* child : window->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
    t.Component(child);
  }
}

void TranslateForms(std::initializer_list<QWidget*> windows) {
  const LanguageFile* file = CurrentLanguageFile();
  if (!file) return;
  for (QWidget* w : windows) TranslateFormFrom(file, w);
}

}  // namespace gleaner
