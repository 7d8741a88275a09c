#include "store/TrustedDbFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basekit/Log.h"
#include "platform/TrustedPath.h"
#include "store/Database.h"

namespace {

// A path as the seller finds it: in full, from the working folder.
std::string Named(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec).lexically_normal();
  std::string text = ec ? name : full.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

SqlError Refused(const std::string& name, const trustedpath::Judgement& judgement,
                 mode_t closedMode) {
  const std::string path = Named(name);
  LogLine("database: " + trustedpath::Refusal(path, judgement, closedMode, geteuid()));
  return SqlError(trustedpath::RefusalForSeller(path, judgement, closedMode, geteuid()));
}

// One of the database's files in the working folder.
SqlError JudgeFile(const std::string& name) {
  const trustedpath::Kept kept = trustedpath::KeepFileAt(AT_FDCWD, name.c_str(), geteuid(), 0600);
  if (kept.error != 0) {
    const std::string path = Named(name);
    LogLine("database: cannot close " + path + " to other users: " + std::strerror(kept.error));
    return SqlError(trustedpath::NotClosedForSeller(path, 0600, kept.error));
  }
  if (!kept.judgement.Sound()) return Refused(name, kept.judgement, 0600);
  if (kept.closedFrom != 0) {
    LogLine("database: " + trustedpath::ClosedText(Named(name), kept.closedFrom, 0600));
  }
  return SqlError();
}

}  // namespace

SqlError JudgeDbFiles() {
  // SQLite opens the files by the full name it makes from getcwd(), not through the process's
  // own reference to the working folder: so every folder above it decides too who could move
  // another folder in at that name. They are walked from "/" as every trusted folder is, and
  // the folder reached must be the working folder itself.
  struct stat folder;
  if (stat(".", &folder) != 0) {
    return SqlError("cannot look at the working folder " + Named(".") + ": " +
                    std::strerror(errno));
  }
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return SqlError("cannot name the working folder: " + ec.message());
  trustedpath::Reached reached = trustedpath::ReachFolder(cwd, geteuid(), false);
  if (!reached.refused.empty()) return Refused(reached.refused, reached.judgement, 0700);
  if (!reached.Ok()) {
    return SqlError("cannot reach the working folder " + cwd + " at " + reached.failed + ": " +
                    std::strerror(reached.error));
  }
  const bool same =
      reached.status.st_dev == folder.st_dev && reached.status.st_ino == folder.st_ino;
  ::close(reached.fd);
  if (!same) return SqlError("the working folder " + cwd + " was moved away while starting");
  const trustedpath::Judgement judgement = trustedpath::Judge(folder, geteuid());
  if (!judgement.Sound()) return Refused(".", judgement, 0700);
  const std::string file = kDbFile;
  // A write-ahead log or its index at the name is read too, whatever the journal mode.
  for (const std::string& name : {file, file + "-journal", file + "-wal", file + "-shm"}) {
    if (SqlError refused = JudgeFile(name)) return refused;
  }
  return SqlError();
}
