// Fuzzes the consign and memo form readers on a page as the marketplace sends it (GBK) and a
// delivery text: a page that cannot be used raises only the documented refusals; a usable
// one gives the page's own fields (pieces of the page) with the system's fields set on top,
// the shipping note cut on a character boundary, and the whole memo; and the GBK conversion
// of the forms keeps every field.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <string>

#include "basekit/String.h"
#include "service/Consign.h"
#include "service/Exception.h"
#include "service/FormReader.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void checkNote(const String& text) {
  const String note = ConsignNote(text);
  FUZZ_CHECK(text.starts_with(note));
  if (text.size() <= 128) {
    FUZZ_CHECK(note == text);
    return;
  }
  // The cut falls before a character's first byte (or at the start of a text of stray
  // continuation bytes).
  FUZZ_CHECK(note.size() <= 100 && (note.empty() || !isContinuationByte(text[note.size()])));
  // A valid text loses at most the three bytes of a character that the cut would split.
  if (String(text).UTF8ToGBK().GBKToUTF8() == text) FUZZ_CHECK(note.size() >= 97);
}

void checkPageFields(const PostDataMap& form, const String& page,
                     const std::set<std::string>& systemFields) {
  for (const auto& [name, value] : form) {
    if (systemFields.count(name)) continue;
    FUZZ_CHECK(!name.empty() && IsPieceOf(page, name) && IsPieceOf(page, value));
  }
  const PostDataMap gbk = FormToGbk(form);
  FUZZ_CHECK(gbk.size() == form.size());
  for (const auto& [name, value] : form) FUZZ_CHECK(gbk.count(name) == 1);
}

void checkConsign(const String& page, const String& text) {
  PostDataMap form;
  try {
    form = ConsignFields(page, text);
  } catch (const Exception& refusal) {
    FUZZ_CHECK(refusal.Type.empty());
    FUZZ_CHECK(refusal.Code == 1 || refusal.Code == 2 || refusal.Code == 7);
    return;
  }
  FUZZ_CHECK(IsPieceOf(page, "确认收货信息及交易详情"));
  FUZZ_CHECK(form.at("_fmw.n._0.g") == ConsignNote(text));
  FUZZ_CHECK(!form.at("event_submit_do_dummy").empty());
  FUZZ_CHECK(form.at("action") == "user/consign_action");
  FUZZ_CHECK(form.at("_fmw.f._0.fe").empty() && form.at("_fmw.f._0.fet").empty());
  FUZZ_CHECK(form.at("mailNo").empty());
  if (form.at("event_submit_do_dummy") != "1") {
    FUZZ_CHECK(IsPieceOf(page, form.at("event_submit_do_dummy")));
  }
  checkPageFields(form, page,
                  {"_fmw.n._0.g", "event_submit_do_dummy", "action", "_fmw.f._0.fe",
                   "_fmw.f._0.fet", "mailNo"});
}

void checkMemo(const String& page, const String& memo) {
  PostDataMap form;
  try {
    form = MemoFields(page, memo);
  } catch (const Exception& refusal) {
    FUZZ_CHECK(refusal.Type == "order" && refusal.Code == 9);
    return;
  }
  FUZZ_CHECK(form.at("flag") == "1" && form.at("memo") == memo);
  checkPageFields(form, page, {"flag", "memo"});
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceLog();
  return 0;
}

// The input: the delivery text (up to 400 bytes, ended by a backslash and one more byte),
// then the page.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const String text = provider.ConsumeRandomLengthString(400);
  const String page = String(provider.ConsumeRemainingBytesAsString()).GBKToUTF8();
  checkNote(text);
  checkConsign(page, text);
  checkMemo(page, text);
  return 0;
}
