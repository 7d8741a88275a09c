/*
 * Turns a failure on the database file or its folder into one message: the path, a short Chinese
 * phrase chosen by the failure's code, then the engine's or the system's own text in full-width
 * brackets. Only DbFileFault passes the engine's code on in the SqlError it returns; the path and
 * foreign-file messages carry text alone.
 */
#include "store/DbFileFault.h"

#include <cerrno>
#include <cstring>

namespace {
// The engine's primary result codes that a seller can act on.
const char* EngineFaultText(int32_t code) {
  // Masking keeps the low byte, the primary result code, so an extended code such as 0x105 still
  // reads as 5 and gets the lock phrase.
  switch (code & 0xff) {
    case 3:  // SQLITE_PERM
    case 23:  // SQLITE_AUTH
      return "没有访问权限";
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
      return "正被另一个程序锁定";
    case 8:  // SQLITE_READONLY
      return "只能读取，无法写入";
    case 10:  // SQLITE_IOERR
      return "读写时发生磁盘错误";
    case 11:  // SQLITE_CORRUPT
      return "已损坏";
    case 13:  // SQLITE_FULL
      return "无法写入：磁盘已满";
    case 14:  // SQLITE_CANTOPEN
      return "无法打开：该位置不是文件，或无权访问";
    case 26:  // SQLITE_NOTADB
      return "不是数据库文件，或文件头已损坏";
    default:
      return "无法使用";
  }
}

// An errno value not listed gets the general phrase, as an unlisted engine code does above.
const char* SystemFaultText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case EROFS:
      return "位于只读的文件系统上";
    case ENOSPC:
    case EDQUOT:
      return "磁盘已满";
    case ENOENT:
      return "不存在";
    default:
      return "无法访问";
  }
}
}  // namespace

SqlError DbFileFault(const std::filesystem::path& file, const SqlError& failure) {
  return SqlError("数据库文件 " + file.string() + " " + EngineFaultText(failure.Code()) + "（" +
                      failure.Message() + "）",
                  failure.Code());
}

SqlError DbPathFault(const std::filesystem::path& path, bool folder, const char* doing,
                     int error) {
  return SqlError(std::string(folder ? "数据库文件所在的文件夹 " : "数据库文件 ") + path.string() +
                  " " + doing + SystemFaultText(error) + "（" + std::strerror(error) + "）");
}

SqlError DbForeignFile(const std::filesystem::path& file) {
  return SqlError("数据库文件 " + file.string() +
                  " 不是本程序的数据库：其中只有别的程序的表，文件保持原样");
}
