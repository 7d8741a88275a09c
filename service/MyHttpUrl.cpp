/*
 * Thin helpers over libcurl's URL API: ParseUrl sets the optional base first and the text over it,
 * so a relative text resolves against the base, and UrlPart copies one part into a std::string and
 * frees libcurl's copy.
 */
#include "service/MyHttpUrl.h"

UrlHandle ParseUrl(const std::string& text, const std::string* base, unsigned int flags,
                   CURLUcode* code) {
  UrlHandle url(curl_url(), curl_url_cleanup);
  CURLUcode result = url ? CURLUE_OK : CURLUE_OUT_OF_MEMORY;
  if (url && base) result = curl_url_set(url.get(), CURLUPART_URL, base->c_str(), 0);
  if (result == CURLUE_OK) result = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags);
  if (code) *code = result;
  if (result != CURLUE_OK) url.reset();
  return url;
}

std::string UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return "";
  std::string result(text);
  curl_free(text);
  return result;
}
