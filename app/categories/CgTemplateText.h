// The line breaks of the category templates between the store and the template editor's
// multi-line edits: the edit gives "\n", the delivery texts use "\r\n". Qt-free.
#pragma once

#include "basekit/String.h"

// The template as the edit shows it: each "\r\n", and each "\r" on its own, becomes "\n" (the
// edit shows the same lines either way).
String TemplateForEdit(const String& stored);

// The template to keep after the edit gave this text: the stored one, unchanged, when the
// seller changed nothing; otherwise the edited text with its line breaks as "\r\n".
String TemplateFromEdit(const String& edited, const String& stored);
