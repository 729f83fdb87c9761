/* What the loader, the ELF format and /proc tell on Linux, which POSIX's dlopen family does
 * not: the loader's own search path (dlinfo), the file a library was loaded from, the program's
 * own file (/proc/self/exe), a library's dependencies (ELF). */
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sysdynlib.h"
#include "sysdynlib_linux.h"

/* The program's own ELF header, which the linker places. */
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace {

/* Whether the loader would take the file: one it can open, an ELF object of the program's own
 * class and machine; it passes over any other and searches on. Not waiting on a FIFO. */
bool sysloadable(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat file;
  ElfW(Ehdr) header;
  const bool read = fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
                    ::read(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header);
  close(fd);
  return read && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == __ehdr_start.e_ident[EI_CLASS] &&
         header.e_machine == __ehdr_start.e_machine;
}

}  // namespace

/* The folders in the order the loader searches them for a name the program asks for, as the
 * loader itself lists them (its cache is searched after them, then the system's folders). */
int sysfindlibrary(const char *file, const char *folder, char *buffer, int size) {
  std::string found = file;
  void *self = std::strchr(file, '/') == nullptr ? dlopen(nullptr, RTLD_LAZY) : nullptr;
  Dl_serinfo room;
  if (self != nullptr && dlinfo(self, RTLD_DI_SERINFOSIZE, &room) == 0) {
    std::vector<char> space(room.dls_size);
    Dl_serinfo *info = reinterpret_cast<Dl_serinfo *>(space.data());
    *info = room;
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const char *name = info->dls_serpath[i].dls_name;
        if (name[0] != '/' && folder[0] == '\0') continue; /* the folder is unknown */
        const std::string path =
            (name[0] == '/' ? std::string() : std::string(folder) + "/") + name + "/" + file;
        if (sysloadable(path)) {
          found = path;
          break;
        }
      }
    }
  }
  if (self != nullptr) dlclose(self);
  const int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s", found.c_str());
  return n >= 0 && n < size ? 0 : -1;
}

const char *syssearchwarning(char *buffer, int size) {
  if (access("/proc/self/exe", F_OK) == 0) return nullptr;
  const std::string why = errno == ENOENT ? std::string("/proc is not mounted")
                                          : std::string("/proc/self/exe: ") + std::strerror(errno);
  std::snprintf(buffer, static_cast<std::size_t>(size),
                "%s: the loader cannot resolve $ORIGIN, so the folders named from the "
                "program's own are not searched",
                why.c_str());
  return buffer;
}

namespace {

/* The part of the file from offset at, whole, or nothing. */
bool sysreadat(int fd, void *into, std::size_t size, off_t at) {
  return pread(fd, into, size, at) == static_cast<ssize_t>(size);
}

typedef ElfW(Shdr) syssection;
typedef ElfW(Dyn) sysdynamic;

/* The libraries the file names as its dependencies (its ELF DT_NEEDED entries), read from its
 * dynamic section through the section headers; none when it is no ELF object of the program's
 * own class. */
std::vector<std::string> sysneeded(const char *file) {
  std::vector<std::string> needed;
  if (std::strchr(file, '/') == nullptr) return needed; /* found through the loader's cache */
  const int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return needed;
  struct stat info;
  ElfW(Ehdr) header;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !sysreadat(fd, &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != __ehdr_start.e_ident[EI_CLASS] ||
      header.e_shentsize != sizeof(syssection) || header.e_shnum > 4096) {
    close(fd);
    return needed;
  }
  std::vector<syssection> sections(header.e_shnum);
  if (!sections.empty() && sysreadat(fd, sections.data(), sections.size() * sizeof(syssection),
                                     static_cast<off_t>(header.e_shoff))) {
    for (const syssection &section : sections) {
      if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) continue;
      const syssection &strings = sections[section.sh_link];
      const off_t end = info.st_size;
      if (section.sh_size > static_cast<std::size_t>(end) ||
          strings.sh_size > static_cast<std::size_t>(end) || strings.sh_size == 0)
        break;
      std::vector<sysdynamic> entries(section.sh_size / sizeof(sysdynamic));
      std::vector<char> text(strings.sh_size + 1, '\0');
      if (!sysreadat(fd, entries.data(), entries.size() * sizeof(sysdynamic),
                     static_cast<off_t>(section.sh_offset)) ||
          !sysreadat(fd, text.data(), strings.sh_size, static_cast<off_t>(strings.sh_offset)))
        break;
      for (const sysdynamic &entry : entries) {
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
          needed.push_back(text.data() + entry.d_un.d_val);
      }
      break;
    }
  }
  close(fd);
  return needed;
}

/* The name of musl's C library among the file's dependencies, or an empty one: a library
 * linked with musl needs libc.so (musl's own name for it) or, as Alpine builds it,
 * libc.musl-ARCH.so.1; one linked with glibc needs libc.so.6. */
std::string sysmusllibc(const char *file) {
  for (const std::string &name : sysneeded(file)) {
    if (name == "libc.so" || (name.rfind("libc.musl-", 0) == 0 && name.size() > 15 &&
                              name.compare(name.size() - 5, 5, ".so.1") == 0))
      return name;
  }
  return std::string();
}

}  // namespace

/* dlerror's words name the file already. A library built against musl is the one exception:
 * glibc's loader finds its own libc.so, a linker script, for musl's and says "invalid ELF
 * header" of that, which names the wrong file and the wrong fault. */
const char *sysloaderror(const char *file, char *buffer, int size) {
  const char *reason = dlerror();
#if defined(__GLIBC__)
  const std::string musl = sysmusllibc(file);
  if (!musl.empty()) {
    std::snprintf(buffer, static_cast<std::size_t>(size),
                  "%s: built against musl (it needs %s); a glibc-built qdbmcheck cannot load "
                  "it: build qdbmcheck against musl",
                  file, musl.c_str());
    return buffer;
  }
#endif
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                reason != nullptr ? reason : "unknown");
  return buffer;
}

int syslibrarypath(void *library, char *buffer, int size) {
  link_map *map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return -1;
  }
  /* It names the file itself, not the link (such as libqdbm.so) it was found under. */
  char *real = realpath(map->l_name, nullptr);
  int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                        real != nullptr ? real : map->l_name);
  std::free(real);
  return n >= 0 && n < size ? 0 : -1;
}

int sysprogrampath(char *buffer, int size) {
  char *real = realpath("/proc/self/exe", nullptr);
  if (real == nullptr) return -1;
  int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s", real);
  std::free(real);
  return n >= 0 && n < size ? 0 : -1;
}
