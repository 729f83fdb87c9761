/* The file access the readers share: stdio on a file the platform opened (sysfileopen: no
 * link followed, no FIFO or device waited on), so that it builds for Windows as it does here.
 * Offsets are 64-bit although QDBM's are int: a file may be larger than QDBM can use. */
#include "layoutfile.h"

#include <filesystem>
#include <system_error>

#include "sysfile.h"

namespace {

int lyseek(std::FILE *fp, unsigned long long off) {
#ifdef _WIN32
  return _fseeki64(fp, static_cast<long long>(off), SEEK_SET);
#else
  return fseeko(fp, static_cast<off_t>(off), SEEK_SET);
#endif
}

}  // namespace

int layoutopen(const std::string &path, layoutfile *f, std::string *why, bool scattered) {
  std::string words;
  f->fp = sysfileopen(path, &words);
  if (!f->fp) {
    *why = words == "a symbolic link" ? "is a symbolic link, which is not followed"
           : words == "a FIFO" || words == "a device" || words == "a folder"
               ? "is " + words + ", no regular file"
           : words == "not a regular file" ? "is no regular file"
                                           : "cannot be opened: " + words;
    return -1;
  }
  long long size = -1;
#ifdef _WIN32
  if (_fseeki64(f->fp, 0, SEEK_END) == 0) size = _ftelli64(f->fp);
#else
  if (fseeko(f->fp, 0, SEEK_END) == 0) size = ftello(f->fp);
#endif
  if (size < 0) {
    *why = "has no size";
    layoutclose(f);
    return -1;
  }
  if (scattered) std::setvbuf(f->fp, nullptr, _IONBF, 0);
  f->size = static_cast<unsigned long long>(size);
  return 0;
}

void layoutclose(layoutfile *f) {
  if (f->fp) std::fclose(f->fp);
  f->fp = nullptr;
}

int layoutreadat(layoutfile *f, unsigned long long off, void *buf, std::size_t n) {
  if (off > f->size || n > f->size - off) return -1;
  if (lyseek(f->fp, off) != 0) return -1;
  return std::fread(buf, 1, n, f->fp) == n ? 0 : -1;
}

bool layoutisfolder(const std::string &path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  return !ec && std::filesystem::is_directory(st);
}

std::string layoutescape(const std::string &key) {
  static const char digits[] = "0123456789abcdef";
  const std::size_t shown = 64;
  std::string out;
  for (std::size_t i = 0; i < key.size() && i < shown; i++) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  if (key.size() > shown) out += "...";
  return out;
}

void layoutrefuse(layoutverdict *v, const std::string &why) {
  v->found = 0;
  v->cause = v->cause.empty() ? why : why + "; " + v->cause;
}
