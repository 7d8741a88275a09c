// What keeps the program from using its database file, said as the seller reads it: the
// file's full name and, in Chinese, what is wrong with it, followed by the engine's or the
// system's own words in brackets for the log and a bug report. The engine's result code is
// kept, so that a caller still tells a lock that waiting mends from a fault it does not.
#pragma once

#include <filesystem>
#include <string>

#include "basekit/SqlError.h"

// "数据库文件 <file> <what is wrong>（<message>）".
SqlError DbFileFault(const std::filesystem::path& file, const SqlError& failure);
// The same for a failure of the system call on the path (errno); `folder` when the path is
// the folder that holds the file.
SqlError DbPathFault(const std::filesystem::path& path, bool folder, const char* doing, int error);
// A file that holds tables, none of them this program's: another program's data, which is
// left as it is rather than used or made over.
SqlError DbForeignFile(const std::filesystem::path& file);
