// The windows' simple controls, each made inside its parent in one call with
// (parent, [text,] width, height, x, y) in pixels of the parent's client area; the windows use
// no layouts. Each control is the Qt widget of its kind (it offers all of the widget's own
// operations) and belongs to its parent. Label, LineEdit and TextEdit show the face
// "微软雅黑" at 9 points; the others keep Qt's default font. A Label lets clicks through to
// what lies under it, as a Win32 static control does. UI thread only; work from other
// threads reaches the controls through widgetkit/UiThread.h.
#pragma once

#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

#include "basekit/String.h"

// The text controls' font: "微软雅黑", 9 points, regular; a new font each call.
QFont TextFont();

// Once at start-up, on the UI thread, after the QApplication exists: makes the face
// "微软雅黑" resolve to the installed CJK font (WenQuanYi Micro Hei) for the whole text while
// the family stays as requested, and starts the UI-thread bridge.
void StartupWidgetkit();

// A push button that never becomes a default button by itself, so Enter in an edit of its
// dialog presses nothing. Its minimum and maximum sizes are its size: a layout never resizes it.
class Button : public QPushButton {
  Q_OBJECT
 public:
  Button(QWidget* parent, const String& text, int width, int height, int x, int y);
};

class CheckBox : public QCheckBox {
  Q_OBJECT
 public:
  CheckBox(QWidget* parent, const String& text, int width, int height, int x, int y);
};

// The drop-down list's texts in the order added; each addition announces a reset.
class DropDownBoxModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit DropDownBoxModel(QObject* parent);
  void Add(const String& text);
  int ItemCount() const { return static_cast<int>(data_.size()); }
  const String& Value(int position) const { return data_[position]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<String> data_;
};

// A non-editable drop-down list that starts with nothing chosen (currentIndex() -1) and stays
// so while items are added; the chosen index is the position in the order of AddItem calls.
// The open list is wide enough to show every entry whole.
class DropDownBox : public QComboBox {
  Q_OBJECT
 public:
  DropDownBox(QWidget* parent, int width, int height, int x, int y);
  void AddItem(const String& text);
  // A slightly smaller face (not below 7 points) where the fixed width is a little short for
  // showing the widest entry whole in the closed box.
  void FitFontToEntries();
  void showPopup() override;
  DropDownBoxModel* Model() const { return model_; }

 private:
  int textFieldWidth() const;

  DropDownBoxModel* model_;
};

class GroupBox : public QGroupBox {
  Q_OBJECT
 public:
  GroupBox(QWidget* parent, const String& title, int width, int height, int x, int y);
};

// Shows its text as plain text, never as rich text.
class Label : public QLabel {
  Q_OBJECT
 public:
  Label(QWidget* parent, const String& text, int width, int height, int x, int y);
  // Shows the text cut with an ellipsis to the label's width; a cut text stands whole in the
  // tool tip, which the label then shows under the pointer (taking the pointer for it, so it
  // must lie over no control).
  void SetElidedText(const String& text);
};

class LineEdit : public QLineEdit {
  Q_OBJECT
 public:
  LineEdit(QWidget* parent, const String& text, int width, int height, int x, int y);
};

// A multi-line plain-text edit.
class TextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  TextEdit(QWidget* parent, const String& text, int width, int height, int x, int y);
};

// The one-call constructors; the parent owns the control. The text given to NewDropDownBox is
// never shown (every window passes "").
Button* NewButton(QWidget* parent, const String& text, int width, int height, int x, int y);
CheckBox* NewCheckBox(QWidget* parent, const String& text, int width, int height, int x, int y);
DropDownBox* NewDropDownBox(QWidget* parent, const String& text, int width, int height, int x,
                            int y);
GroupBox* NewGroupBox(QWidget* parent, const String& title, int width, int height, int x, int y);
Label* NewLabel(QWidget* parent, const String& text, int width, int height, int x, int y);
LineEdit* NewLineEdit(QWidget* parent, const String& text, int width, int height, int x, int y);
TextEdit* NewTextEdit(QWidget* parent, const String& text, int width, int height, int x, int y);

// Qt text from the system's UTF-8 text and back.
QString ToQString(const String& text);
String FromQString(const QString& text);
