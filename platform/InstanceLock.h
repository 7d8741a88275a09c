// One program per working folder: an exclusive lock on a lock file beside the database, held
// for the whole run. Called once at start-up, before any module touches the database or the
// marketplace; the shell shows the refusal text in a message box where a window system is.
#pragma once

#include <chrono>
#include <string>

// The lock file, beside the database "./tidewell2012.db" in the working folder.
inline constexpr const char* kInstanceLockFile = "./tidewell2012.db.lock";

// How long the self-upgrade roles wait for the lock: the program before them is ending.
inline constexpr std::chrono::milliseconds kUpgradeLockWait{5000};

// What a second start shows the seller.
inline constexpr const char* kAlreadyRunningText = "本程序已在当前目录运行，不能再次启动。";

struct InstanceLockResult {
  bool taken = false;
  // Why not, when not taken: kAlreadyRunningText, the trusted-path refusal, or the failure to
  // open the lock file.
  std::string message;
};

// Takes the exclusive lock on the file (made 0600 when missing; a symbolic link at its name is
// refused, never followed), trying again for up to wait. First its folder and the file are
// judged by the trusted-path rule: a folder others can write, or a lock file of another owner,
// is refused (the message names the path, its owner or mode and the command that mends it)
// before the file is opened; the user's own lock file that others may use is closed to 0600.
// (on the current clock) while another process holds it. Once taken it is held until the
// process ends; a second call in the same process gives the lock it holds. When not taken,
// also writes the message as one line on standard error.
InstanceLockResult TakeInstanceLock(const std::string& path = kInstanceLockFile,
                                    std::chrono::milliseconds wait = {});

// Lets the lock go before the process ends: the upgrade copy hands it to the new program it
// starts. Nothing when none is held.
void ReleaseInstanceLock();
