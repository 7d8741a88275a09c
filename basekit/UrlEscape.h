// URL query escaping, shared by the form encoder and the links the system builds.
#pragma once

#include <string>

// The text escaped for a query: a blank becomes "+", every byte but A-Z a-z 0-9 - _ . ~
// becomes %XX.
std::string QueryEscape(const std::string& text);
