#pragma once
// Context help: windows, pages and controls carry a help topic; F1 and the
// Help buttons open the topic of the focused control or of its nearest
// container that has one.
#include <QString>

class QObject;
class QPushButton;
class QWidget;

namespace gleaner {

// Gives widget a help topic ("/files/disk.html").
void SetHelpTopic(QWidget* widget, const QString& topic);
// The topic of widget or of its nearest container that has one; empty if none.
QString HelpTopicFor(const QWidget* widget);

// Makes F1 open the context topic in every window of the program (once).
void InstallContextHelp();
// A Help button acts as F1 pressed while it holds the focus.
void ConnectHelpButton(QPushButton* button);
// Opens topic; a missing page is told by the box "Can't open help file (%s).".
void OpenHelpTopic(const QString& topic, QWidget* parent = nullptr);

}  // namespace gleaner
