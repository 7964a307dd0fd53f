#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The registration window's boxes are one-line text boxes (QLineEdit), memos (QPlainTextEdit)
// and choice boxes with free text (editable QComboBox); these treat them alike.

// A memo's lines are joined with CR LF, as the program stores multi-line texts.
QString boxText(const QWidget* box);
// A choice box keeps its list and takes any text.
void setBoxText(QWidget* box, const QString& text);
// The box that `widget` is or belongs to (a choice box's inner line edit), or nullptr.
QWidget* boxOf(QWidget* widget);
void paintBox(QWidget* box, const QColor& colour);
QColor boxColour(const QWidget* box);
