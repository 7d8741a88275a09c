// The template editor of the category editor ("高级"): the delivery template and, for a
// card-item category, the card template, each with buttons that append a placeholder. Its
// texts go back to the editor only through "确定", and only texts the marketplace can carry.
// Modal; UI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "basekit/String.h"

class TextEdit;

class CgAddAdvWin : public QDialog {
  Q_OBJECT

 public:
  // typ: the kind chosen in the editor, 0 card items (both templates), 1 fixed text.
  CgAddAdvWin(QWidget* owner, int32_t typ);

  // The templates to show (the editor's) and where "确定" hands the edited ones back.
  using Apply = std::function<void(const String& header, const String& card)>;
  void SetData(const String& header, const String& card, Apply apply);
  void ShowDialog();

 private:
  void UIInit();
  // Keeps the field marked while its text holds characters the marketplace cannot carry.
  void markWhileEdited(TextEdit* edit, const String& label);
  // Hands the edited templates back; refuses them (a warning, false) when the marketplace
  // cannot carry them, and the dialog stays open for the seller to mend them.
  bool save();

  int32_t typ;
  TextEdit* headerTpl = nullptr;
  TextEdit* cardTpl = nullptr;  // none unless typ is 0
  String shownHeader;
  String shownCard;
  Apply apply;
};

std::unique_ptr<CgAddAdvWin> NewCgAddAdvWin(QWidget* owner, int32_t typ);
