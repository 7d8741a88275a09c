#include "widgetkit/Controls.h"

#include <QAbstractItemView>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "widgetkit/UiThread.h"

namespace {
const char* const kTextFace = "微软雅黑";
// The CJK font the setup installs; it carries Latin letters too, so the whole text of a
// control is in one face.
const char* const kInstalledFace = "WenQuanYi Micro Hei";

void Place(QWidget* control, int width, int height, int x, int y) {
  control->resize(width, height);
  control->move(x, y);
}
}  // namespace

QString ToQString(const String& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

String FromQString(const QString& text) { return text.toStdString(); }

QFont TextFont() {
  QFont font(kTextFace, 9);
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  return font;
}

void StartupWidgetkit() {
  QFont::insertSubstitution(kTextFace, kInstalledFace);
  StartUiThreadBridge();
}

Button::Button(QWidget* parent, const String& text, int width, int height, int x, int y)
    : QPushButton(parent) {
  setAutoDefault(false);
  setDefault(false);
  setFixedSize(width, height);
  move(x, y);
  setText(ToQString(text));
}

CheckBox::CheckBox(QWidget* parent, const String& text, int width, int height, int x, int y)
    : QCheckBox(parent) {
  Place(this, width, height, x, y);
  setText(ToQString(text));
}

DropDownBoxModel::DropDownBoxModel(QObject* parent) : QAbstractListModel(parent) {}

void DropDownBoxModel::Add(const String& text) {
  beginResetModel();
  data_.push_back(text);
  endResetModel();
}

int DropDownBoxModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ItemCount();
}

QVariant DropDownBoxModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= ItemCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return ToQString(Value(index.row()));
  return {};
}

DropDownBox::DropDownBox(QWidget* parent, int width, int height, int x, int y)
    : QComboBox(parent), model_(new DropDownBoxModel(this)) {
  setEditable(false);
  Place(this, width, height, x, y);
  setModel(model_);
  setCurrentIndex(-1);
}

void DropDownBox::AddItem(const String& text) {
  // A reset lets QComboBox choose the first entry by itself; the windows choose.
  const int chosen = currentIndex();
  model_->Add(text);
  setCurrentIndex(chosen);
}

int DropDownBox::textFieldWidth() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  return style()
      ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
      .width();
}

void DropDownBox::showPopup() {
  // The open list is as wide as its widest entry as it is drawn there (its own delegate and
  // font), never narrower than the box.
  int widest = 0;
  for (int entry = 0; entry < count(); ++entry)
    widest = std::max(widest, view()->sizeHintForIndex(model()->index(entry, 0)).width());
  view()->setMinimumWidth(widest + 2 * view()->frameWidth());
  QComboBox::showPopup();
}

void DropDownBox::FitFontToEntries() {
  constexpr double kSmallestPoints = 7;
  QFont face = font();
  auto widest = [this] {
    int width = 0;
    for (int entry = 0; entry < count(); ++entry)
      width = std::max(width, fontMetrics().horizontalAdvance(itemText(entry)));
    return width;
  };
  while (widest() > textFieldWidth() && face.pointSizeF() > kSmallestPoints) {
    face.setPointSizeF(face.pointSizeF() - 0.5);
    setFont(face);
  }
}

GroupBox::GroupBox(QWidget* parent, const String& title, int width, int height, int x, int y)
    : QGroupBox(parent) {
  Place(this, width, height, x, y);
  setTitle(ToQString(title));
}

Label::Label(QWidget* parent, const String& text, int width, int height, int x, int y)
    : QLabel(parent) {
  // A static text lets clicks through to what lies under it, as a Win32 static control does.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFont(TextFont());
  setTextFormat(Qt::PlainText);
  setText(ToQString(text));
  Place(this, width, height, x, y);
}

void Label::SetElidedText(const String& text) {
  const QString whole = ToQString(text);
  const QString shown = fontMetrics().elidedText(whole, Qt::ElideRight, contentsRect().width());
  setText(shown);
  const bool cut = shown != whole;
  setToolTip(cut ? whole : QString());
  setAttribute(Qt::WA_TransparentForMouseEvents, !cut);
}

LineEdit::LineEdit(QWidget* parent, const String& text, int width, int height, int x, int y)
    : QLineEdit(parent) {
  setFont(TextFont());
  setText(ToQString(text));
  Place(this, width, height, x, y);
}

TextEdit::TextEdit(QWidget* parent, const String& text, int width, int height, int x, int y)
    : QPlainTextEdit(parent) {
  setFont(TextFont());
  setPlainText(ToQString(text));
  Place(this, width, height, x, y);
}

Button* NewButton(QWidget* parent, const String& text, int width, int height, int x, int y) {
  return new Button(parent, text, width, height, x, y);
}

CheckBox* NewCheckBox(QWidget* parent, const String& text, int width, int height, int x, int y) {
  return new CheckBox(parent, text, width, height, x, y);
}

DropDownBox* NewDropDownBox(QWidget* parent, const String&, int width, int height, int x, int y) {
  return new DropDownBox(parent, width, height, x, y);
}

GroupBox* NewGroupBox(QWidget* parent, const String& title, int width, int height, int x, int y) {
  return new GroupBox(parent, title, width, height, x, y);
}

Label* NewLabel(QWidget* parent, const String& text, int width, int height, int x, int y) {
  return new Label(parent, text, width, height, x, y);
}

LineEdit* NewLineEdit(QWidget* parent, const String& text, int width, int height, int x, int y) {
  return new LineEdit(parent, text, width, height, x, y);
}

TextEdit* NewTextEdit(QWidget* parent, const String& text, int width, int height, int x, int y) {
  return new TextEdit(parent, text, width, height, x, y);
}
