// The windows' mark on what the seller must mend (a stored text that the marketplace cannot
// carry): a tint of the control or table cell, and a tool tip that says why under the
// pointer. UI thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include "basekit/String.h"

// The tint of a marked control or cell.
QColor MendTint();

// Marks the control with the reason as its tool tip, or clears the mark when the reason is "".
// The control's field (a text edit's page) or face (a button) takes the tint.
void MarkForMending(QWidget* control, const String& why);
