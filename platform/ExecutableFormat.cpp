#include "platform/ExecutableFormat.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace {
// The ELF header's fields as the file's byte order gives them.
uint16_t half(std::string_view head, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(head[i])); };
  return head[EI_DATA] == ELFDATA2MSB ? static_cast<uint16_t>(byte(at) << 8 | byte(at + 1))
                                      : static_cast<uint16_t>(byte(at + 1) << 8 | byte(at));
}

uint32_t word(std::string_view head, std::size_t at) {
  const bool big = head[EI_DATA] == ELFDATA2MSB;
  uint32_t high = half(head, big ? at : at + 2);
  uint32_t low = half(head, big ? at + 2 : at);
  return high << 16 | low;
}

bool isElf(std::string_view head) {
  return head.size() >= EI_NIDENT && head.substr(0, SELFMAG) == std::string_view(ELFMAG, SELFMAG);
}

std::size_t headerBytes(std::string_view head) {
  return head[EI_CLASS] == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
}
}  // namespace

String ForeignExecutableReason(std::string_view head, std::string_view reference) {
  if (!isElf(reference) || reference.size() < headerBytes(reference))
    return "无法读取本程序的文件头";
  if (!isElf(head)) return "不是 ELF 程序文件";
  if (head[EI_CLASS] != reference[EI_CLASS]) return "位数与本平台不同";
  if (head[EI_DATA] != reference[EI_DATA]) return "字节序与本平台不同";
  if (head.size() < headerBytes(head)) return "ELF 文件头不完整";
  if (head[EI_VERSION] != EV_CURRENT || word(head, offsetof(Elf64_Ehdr, e_version)) != EV_CURRENT)
    return "ELF 版本未知";
  // e_type and e_machine stand at the same places in both classes.
  if (half(head, offsetof(Elf64_Ehdr, e_machine)) != half(reference, offsetof(Elf64_Ehdr, e_machine)))
    return "处理器类型与本平台不同";
  const uint16_t type = half(head, offsetof(Elf64_Ehdr, e_type));
  if (type != ET_EXEC && type != ET_DYN) return "不是可执行程序（ELF 类型 " + std::to_string(type) + "）";
  return "";
}

std::string OwnExecutableHead() {
  std::string head(kExecutableHeadBytes, '\0');
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head;
}
