// Form data for the session's POST exchanges and its URL form encoding. Values go out as
// given: the marketplace forms convert theirs to GBK first, the publisher's forms send UTF-8.
#pragma once

#include <map>
#include <string>
#include <vector>

// Field name to its values, fields in byte order of name.
using FormValues = std::map<std::string, std::vector<std::string>>;

// The standard URL form encoding: fields in byte order of name, each value as name=value,
// pairs joined by "&"; both sides escaped for a query (a blank becomes "+", every byte but
// A-Z a-z 0-9 - _ . ~ becomes %XX). A field with no values gives no pair.
std::string EncodeForm(const FormValues& values);

class PostDataMutilMap;

// Form data as the POST exchange takes it.
class PostData {
 public:
  virtual ~PostData() = default;
  virtual FormValues Get() const = 0;
};

// One value per field.
class PostDataMap : public PostData, public std::map<std::string, std::string> {
 public:
  using std::map<std::string, std::string>::map;
  FormValues Get() const override;
  PostDataMutilMap ToPostDataMutilMap() const;
};

// Several values per field.
class PostDataMutilMap : public PostData, public FormValues {
 public:
  using FormValues::map;
  FormValues Get() const override { return *this; }
  // Each field with the first of its values, "" for a field without values.
  PostDataMap ToPostDataMap() const;
};
