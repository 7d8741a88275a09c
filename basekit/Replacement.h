// Expanding a replacement text for one match: "$$" is one "$", "$name" and "${name}" insert
// a group (a name of digits 0-9 without a leading zero is a group number, 0 the whole
// match), any other "$" stays literal, and a backslash is an ordinary character.
#pragma once

#include <re2/re2.h>

#include <span>
#include <string>
#include <string_view>

// Appends the expansion of the replacement for the match whose groups are given.
void AppendExpanded(std::string& out, std::string_view replacement, const re2::RE2& re,
                    std::span<const re2::StringPiece> groups);
