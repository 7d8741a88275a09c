/*
 * Converts template line breaks between the store and the edit. TemplateForEdit maps "\r\n" and a
 * lone "\r" to "\n". TemplateFromEdit compares the two texts in that form and returns the stored
 * bytes when the lines match.
 */
#include "app/categories/CgTemplateText.h"

#include "app/categories/CgForm.h"

String TemplateForEdit(const String& stored) {
  String shown;
  shown.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '\r') {
      shown += stored[i];
      continue;
    }
    shown += '\n';
    // This skips the "\n" of a "\r\n" pair, so "a\r\nb" and "a\rb" both become "a\nb".
    if (i + 1 < stored.size() && stored[i + 1] == '\n') ++i;
  }
  return shown;
}

String TemplateFromEdit(const String& edited, const String& stored) {
  const String lines = TemplateForEdit(edited);
  // Comparing the converted forms keeps a stored lone "\r" intact when the seller changes nothing.
  if (lines == TemplateForEdit(stored)) return stored;
  String kept;
  // The extra eighth makes room for the "\r" added before each line break.
  kept.reserve(lines.size() + lines.size() / 8);
  for (char c : lines) {
    if (c == '\n') {
      kept += kTemplateLineBreak;
    } else {
      kept += c;
    }
  }
  return kept;
}
