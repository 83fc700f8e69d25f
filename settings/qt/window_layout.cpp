/*
 * Keeps a window's place and its lists' column widths in the user's registry store and puts them
 * back later. Saving and restoring build the same key paths, through WindowKey for the window and
 * ColumnKey for one column, so a change to either helper cuts off the layouts stored before.
 * Numbers travel as dwords, and a bound that is missing or of another type falls back to the
 * window's present one. An exception raised on the way ends the save or restore there and does not
 * reach the caller.
 */
#include "settings/qt/window_layout.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

#include <optional>
#include <string>

#include "settings/registry_store.h"
#include "settings/settings.h"

namespace gleaner {

namespace {

std::string WindowKey(const QString& keyName) { return std::string(RootKey) + "\\" + keyName.toStdString(); }

// The tree lists that take part: named, and named so that the name is one key.
QList<QTreeView*> Trees(QWidget* window) {
  QList<QTreeView*> trees;
  for (QTreeView* tree : window->findChildren<QTreeView*>()) {
    const QString name = tree->objectName();
    // A backslash in the name would split it into two keys in ColumnKey's path.
    if (!name.isEmpty() && !name.contains(QLatin1Char('\\'))) trees.append(tree);
  }
  return trees;
}

std::string ColumnKey(const std::string& windowKey, const QTreeView* tree, int column) {
  return windowKey + "\\" + tree->objectName().toStdString() + "\\" + std::to_string(column);
}

std::optional<int> ReadInt(RegistryStore& store, const std::string& key, const char* name) {
  auto v = store.ReadValue(key, name);
  if (!v || v->type != RegType::Dword) return std::nullopt;
  // The cast back to signed keeps positions left of or above the primary screen: -8 is stored as
  // 0xFFFFFFF8 and read as -8.
  return static_cast<int32_t>(v->dword);
}

void WriteInt(RegistryStore& store, const std::string& key, const char* name, int value) {
  store.WriteValue(key, name, RegValue::Dword(static_cast<uint32_t>(value)));
}

bool OnSomeScreen(const QRect& rect) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  // With no screen to compare with, the stored position is accepted as it is.
  if (screens.isEmpty()) return true;
  for (const QScreen* screen : screens)
    if (screen->availableVirtualGeometry().intersects(rect)) return true;
  return false;
}

}  // namespace

void SaveWindowLayout(QWidget* window, const QString& keyName) {
  if (!window) return;
  try {
    RegistryStore& store = UserStore();
    const std::string key = WindowKey(keyName);
    RegistryUpdate update(store);  // one write for the whole layout
    if (store.CreateKey(key)) {
      const bool topLevel = window->isWindow();
      const Qt::WindowStates state = window->windowState();
      QRect bounds = window->geometry();
      bool haveBounds = true;
      if (topLevel) {
        int show = 0;
        // Minimized is tested first, so a maximized window that is minimized at the moment is
        // stored as 1 and comes back in normal state.
        if (state & Qt::WindowMinimized) show = 1;
        else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) show = 2;
        WriteInt(store, key, "Show", show);
        if (show != 0) {
          // The bounds the window returns to, not the maximized ones.
          bounds = window->normalGeometry();
          // Without valid normal bounds the four values stored earlier stay, and only "Show" is
          // new.
          haveBounds = bounds.isValid();
        }
      }
      if (haveBounds) {
        WriteInt(store, key, "Left", bounds.left());
        WriteInt(store, key, "Top", bounds.top());
        // QRect::right() is left + width - 1, so the exclusive edge is computed: left 100 and
        // width 800 give 900, from which the restore gets 800 again.
        WriteInt(store, key, "Right", bounds.left() + bounds.width());
        WriteInt(store, key, "Bottom", bounds.top() + bounds.height());
      }
    }
    for (QTreeView* tree : Trees(window)) {
      QHeaderView* header = tree->header();
      for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;  // a hidden column has no width to keep
        const std::string columnKey = ColumnKey(key, tree, i);
        if (store.CreateKey(columnKey)) WriteInt(store, columnKey, "Width", header->sectionSize(i));
      }
    }
  } catch (...) {
  }
}

void RestoreWindowLayout(QWidget* window, bool restoreSize, const QString& keyName) {
  if (!window) return;
  try {
    RegistryStore& store = UserStore();
    const std::string key = WindowKey(keyName);
    const bool topLevel = window->isWindow();
    const QRect current = window->geometry();
    // The present geometry is the starting point, so each bound that is not stored falls back on
    // its own.
    int left = current.left(), top = current.top();
    int right = current.left() + current.width(), bottom = current.top() + current.height();
    int show = 0;
    if (store.KeyExists(key)) {
      if (topLevel) show = ReadInt(store, key, "Show").value_or(0);
      left = ReadInt(store, key, "Left").value_or(left);
      top = ReadInt(store, key, "Top").value_or(top);
      right = ReadInt(store, key, "Right").value_or(right);
      bottom = ReadInt(store, key, "Bottom").value_or(bottom);
    }
    for (QTreeView* tree : Trees(window)) {
      QHeaderView* header = tree->header();
      for (int i = 0; i < header->count(); ++i) {
        const std::string columnKey = ColumnKey(key, tree, i);
        if (!store.KeyExists(columnKey)) continue;
        // A stored width of zero or less is ignored, as it would leave the column out of sight.
        if (auto width = ReadInt(store, columnKey, "Width"); width && *width > 0) header->resizeSection(i, *width);
      }
    }
    QRect target(QPoint(left, top), current.size());
    // An empty or reversed stored rectangle, such as left 900 and right 100, moves the window but
    // leaves its size alone.
    if (restoreSize && right - left > 0 && bottom - top > 0) target.setSize(QSize(right - left, bottom - top));
    // A window placed on a monitor that is gone could not be reached again.
    if (topLevel && !OnSomeScreen(target)) target.moveTopLeft(current.topLeft());
    // The bounds go in before the maximized state, so that they are the ones the window returns to
    // when it leaves that state.
    window->setGeometry(target);
    if (topLevel && show == 2) window->setWindowState(window->windowState() | Qt::WindowMaximized);
  } catch (...) {
  }
}

}  // namespace gleaner
