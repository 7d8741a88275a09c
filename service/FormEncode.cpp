/*
 * Encodes form values for a URL and converts between single-value and multi-value form maps.
 */
#include "service/FormEncode.h"

#include "basekit/UrlEscape.h"

std::string EncodeForm(const FormValues& values) {
  std::string out;
  for (const auto& [name, list] : values) {
    std::string key = QueryEscape(name);
    for (const std::string& value : list) {
      // "&" goes only before the second and later pairs, and a field with an empty list adds
      // nothing.
      if (!out.empty()) out += '&';
      out += key + '=' + QueryEscape(value);
    }
  }
  return out;
}

FormValues PostDataMap::Get() const { return ToPostDataMutilMap(); }

PostDataMutilMap PostDataMap::ToPostDataMutilMap() const {
  PostDataMutilMap result;
  for (const auto& [name, value] : *this) result[name] = {value};
  return result;
}

PostDataMap PostDataMutilMap::ToPostDataMap() const {
  PostDataMap result;
  // Later values of a field are dropped.
  for (const auto& [name, list] : *this) result[name] = list.empty() ? "" : list.front();
  return result;
}
