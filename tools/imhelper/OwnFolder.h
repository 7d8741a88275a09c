// The helper's folder (%APPDATA%\Tidewell) and the secret in it, judged by the kernel's own
// rules: this part of the helper is native code (the helper is a Winelib program), so no
// mapping of Wine's stands between it and the modes. The folder is a directory of the user's
// with mode 0700; whatever else stands at its name (a link, a file, a folder that others could
// write or that is not the user's) is set aside whole and the folder made afresh; the user's
// folders above it, up to the Wine prefix, are closed to others first. The secret
// is taken only while the folder is closed to others and the file is an ordinary one of the
// user's alone. Any thread.
#pragma once

#include <string>

// Opens the folder at this Unix path (one through no link), making it or setting aside what
// stands there first; false when it cannot be had. Called again (by the watch) when the name
// no longer names it.
bool OpenOwnFolder(const std::string& path);
// True while the folder's name still names the folder the helper opened.
bool FolderStillInPlace();
// The path of a name in the folder, through the folder's descriptor (so it never leaves it).
std::string InFolder(const std::string& name);
// The folder's Unix path.
std::string FolderPath();

// The secret beside the helper's socket; empty when there is none of the right form or it
// cannot be trusted (the reason logged when it first shows).
std::string ReadSecret();

// A name beside `name` that nobody can have guessed: name + "." + random hex + suffix.
std::string UnguessableName(const std::string& name, const char* suffix);
// Moves what stands at `name` in the folder aside under an unguessable name, never following a
// link; the new name, or "" when it could not be moved.
std::string SetAsideInFolder(const std::string& name);
