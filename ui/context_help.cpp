#include "ui/context_help.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include "help/help_window.h"
#include "ui/message_service.h"

namespace gleaner {

namespace {

constexpr const char* kTopicProperty = "helpTopic";

// F1 anywhere: the first widget the key reaches decides the topic.
class F1Filter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_F1 || k->modifiers() != Qt::NoModifier) return false;
    // Key events also pass through the window object, which is not a QWidget; those go on until a
    // widget receives them.
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return false;
    const QString topic = HelpTopicFor(w);
    if (topic.isEmpty()) return false;
    OpenHelpTopic(topic, w->window());
    // Consumes the key; otherwise it could travel on to the parent widget and open the topic
    // again.
    return true;
  }
};

}  // namespace

void SetHelpTopic(QWidget* widget, const QString& topic) { widget->setProperty(kTopicProperty, topic); }

QString HelpTopicFor(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // A tab's bar belongs to the tab widget, not to the page it shows: the page on show decides.
    if (const auto* tabs = qobject_cast<const QTabWidget*>(w); tabs && tabs->currentWidget()) {
      const QString t = tabs->currentWidget()->property(kTopicProperty).toString();
      if (!t.isEmpty()) return t;
    }
    const QString t = w->property(kTopicProperty).toString();
    if (!t.isEmpty()) return t;
  }
  return {};
}

void InstallContextHelp() {
  static F1Filter* filter = nullptr;
  // Before the application object exists this does nothing, and a later call can still install the
  // filter.
  if (filter || !qApp) return;
  filter = new F1Filter(qApp);
  qApp->installEventFilter(filter);
}

void ConnectHelpButton(QPushButton* button) {
  QObject::connect(button, &QPushButton::clicked, button, [button] {
    const QString topic = HelpTopicFor(button);
    if (!topic.isEmpty()) OpenHelpTopic(topic, button->window());
  });
}

void OpenHelpTopic(const QString& topic, QWidget* parent) {
  if (ShowHelpTopic(topic)) return;
  // Not translated: the box reports a broken installation, in any language.
  Messages().Show(parent, "Error", QString("Can't open help file (%1).").arg(HelpFolder() + topic),
                  MessageService::Buttons::Ok, MessageService::Icon::Error);
}

}  // namespace gleaner
