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

// The folder that holds the key: $XDG_CONFIG_HOME/tidewell, else $HOME/.config/tidewell.
// Tests point it at a temporary folder; an empty path goes back to the default.
void SetDataProtectionKeyFolder(const std::filesystem::path& folder);
