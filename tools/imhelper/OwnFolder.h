// The helper's folder (%APPDATA%\Tidewell) and the secret in it, judged by the kernel's own
// rules: this part of the helper is native code (the helper is a Winelib program), so no
// mapping of Wine's stands between it and the modes. First the Wine prefix is judged by the one
// rule for trusted things (platform/TrustedWinePrefix.h): the user's own folders from the
// prefix down to the helper's that others could write are closed (each logged once); anything
// there that the helper cannot close (a registry file or the Windows folder others could write,
// another user's folder, a link, a non-folder) is refused, one line per path, and the helper
// does not serve until it is mended. The folder itself is a directory of the user's with mode
// 0700; whatever else stands at its name (a link, a file, a folder that others could write or
// that is not the user's) is set aside whole and the folder made afresh. The secret is taken
// only while the folder is closed to others and the file is an ordinary one of the user's
// alone. The folder is opened and let go on the accepting thread; the rest serves any thread.
#pragma once

#include <string>

// Where the folder is: in the prefix (an absolute path), below its drive_c at `chain`
// ("users/<user>/AppData/Roaming"), named Tidewell.
void PlaceOwnFolder(const std::string& prefix, const std::string& chain);
// Judges the prefix and opens the folder, making it or setting aside what stands there first;
// false when it cannot be had (`Refused()` tells whether the prefix was refused). Called again
// (by the watch) when the name no longer names it.
bool OpenOwnFolder();
// Judges the prefix afresh: false when it is refused (or a folder of it is gone).
bool PrefixStillTrusted();
// Lets the folder go, so that no secret is read from it any more (the sessions proven with one
// then end).
void LetGoOwnFolder();
// True when the last judging refused something in the prefix.
bool Refused();
// True while the folder's name still names the folder the helper opened.
bool FolderStillInPlace();
// The folder's descriptor (-1 when it is not open), for the accepting thread.
int FolderDescriptor();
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
