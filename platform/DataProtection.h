// Per-user protection of secrets kept in the settings (the mail password, the saved cookies):
// libsodium secretbox under a random key that lives in the user's config folder, so a database
// copied to another account or machine yields no secret.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The protected text form of a value: a marker no plain value starts with, then the nonce and
// the sealed bytes in base64. Every call uses a fresh nonce. The key is made on first use.
// Throws std::runtime_error (never naming the value) when no key can be read or made.
std::string Protect(const std::string& plain);

// True when the stored text is in protected form.
bool IsProtected(const std::string& stored);

// The clear value of a stored text: a text without the marker comes back unchanged (stored
// before protection was used); nullopt when a protected text cannot be opened (other key,
// damaged text, no key).
std::optional<std::string> Unprotect(const std::string& stored);

// The key's folder and key, judged where they stand before anything reads them (making
// nothing): every folder from "/" to it must be the user's or root's and writable by nobody
// else, the folder and the key must be the user's own, and no link may stand at their names
// (a link is followed above only where the user or root put it). The user's own folder or key
// that others may read or write is closed (0700, 0600), said once in the log. Throws
// std::runtime_error, its text naming the path, the owner or mode and the command that mends
// it, where one is refused or cannot be closed; Protect and Unprotect judge the same way (a key
// of another owner is never read).
void CheckDataProtectionKey();

// The folder that holds the key: $XDG_CONFIG_HOME/tidewell, else $HOME/.config/tidewell.
// Tests point it at a temporary folder; an empty path goes back to the default.
void SetDataProtectionKeyFolder(const std::filesystem::path& folder);
