/*
 * Reads the executable's path from the /proc/self/exe link; a failed read gives an empty path and
 * an error.
 */
#include "platform/ModuleFileName.h"

#include <filesystem>
#include <system_error>

std::pair<String, Err> GetModuleFileName() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {"", Error("/proc/self/exe: " + error.message())};
  return {path.string(), std::nullopt};
}
