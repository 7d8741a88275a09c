// The helper's folder and the files in it, under one rule: nothing in a folder that others could
// write is trusted, and what the helper makes is the user's alone whatever the umask. Under Wine
// a file's security descriptor stands for its Unix owner and mode: the owner shows as the user
// or as someone else, the world's bits as the rights of Everyone; the group's bits are not shown
// and follow the user's when a descriptor is set. So the helper keeps the world out, and the
// delivery assistant, which sees the modes, makes the folder 0700 when it connects.
#pragma once

#include <windows.h>

#include <string>

enum class FolderTrust { Own, OpenToOthers, NotOwn };

// True for a link to a directory: Wine shows it as a reparse point, and follows it in every
// call (a move moves the directory it names). A link to a file shows as the file.
bool IsLink(const std::wstring& path);

// Makes the folder, when it is missing, with access for the user alone; one that others could
// write, or that is not the user's, is set aside whole first.
void MakeOwnFolder(const std::wstring& folder);
FolderTrust CheckFolder(const std::wstring& folder);
// The log line for a folder that is not trusted ("" for one that is); it says how to mend it.
std::string FolderProblem(FolderTrust trust, const std::wstring& folder);

// True when the open file (opened with read access) is an ordinary file of the user's own to
// which nobody else has any access.
bool IsTheUsersAlone(HANDLE file);

// A new file for writing that the user alone may use. It is made only where nothing has that
// name yet, so a link or anything else planted there is never followed or written over.
HANDLE CreateOwnFile(const std::wstring& path);

// A name beside `path` that nobody can have guessed: path + "." + random hex + suffix.
std::wstring UnguessableName(const std::wstring& path, const wchar_t* suffix);
