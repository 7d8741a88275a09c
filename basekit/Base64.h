// Base64 in the standard alphabet with padding, on libsodium's codec: the protected settings
// and the MIME encodings of a mail are written with it.
#pragma once

#include <string>
#include <string_view>

// The bytes as one base64 text, without line breaks.
std::string Base64(std::string_view bytes);
