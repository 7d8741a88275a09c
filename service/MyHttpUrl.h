// URL parsing for the HTTP session (libcurl's URL parser), shared by the jar and the client.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The URL parsed, relative to base when one is given (flags as curl_url_set takes them); a
// null handle when it does not parse, with the parser's code in *code.
UrlHandle ParseUrl(const std::string& text, const std::string* base = nullptr,
                   unsigned int flags = 0, CURLUcode* code = nullptr);

// One part of a parsed URL, "" when the URL has none.
std::string UrlPart(CURLU* url, CURLUPart part);
