/*
 * Pulls name and value pairs out of a form's input tags with regular expressions, and converts
 * values to GBK.
 */
#include "service/FormReader.h"

#include <vector>

bool ReadFormInputs(const String& formInner, PostDataMap& form) {
  const std::vector<StringArray> inputs = formInner.MatchAllFind(R"(<input([^>]+)>)");
  for (const StringArray& input : inputs) {
    const String& attributes = input[1];
    const StringArray name = attributes.MatchFind(R"(name=["']([^"']+)["'])");
    const StringArray value = attributes.MatchFind(R"(value=['"]([^"']*)['"])");
    // A tag without a value attribute, or without a name, adds nothing. A tag like that still
    // counts toward the result below.
    if (!name.empty() && !value.empty()) form[name[1]] = value[1];
  }
  return !inputs.empty();
}

PostDataMap FormToGbk(const PostDataMap& form) {
  PostDataMap out;
  for (const auto& [name, value] : form) out[name] = String(value).UTF8ToGBK();
  return out;
}
