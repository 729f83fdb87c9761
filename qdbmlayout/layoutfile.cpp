/* The file access the readers share: stdio only, so that it builds for Windows as it does
 * here. Offsets are 64-bit although QDBM's are int: a file may be larger than QDBM can use. */
#include "layoutfile.h"

#include <filesystem>
#include <system_error>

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
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  if (ec) {
    *why = "cannot be looked at: " + ec.message();
    return -1;
  }
  if (std::filesystem::is_symlink(st)) {
    *why = "is a symbolic link, which is not followed";
    return -1;
  }
  if (!std::filesystem::is_regular_file(st)) {
    *why = "is no regular file";
    return -1;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    *why = "has no size: " + ec.message();
    return -1;
  }
  f->fp = std::fopen(path.c_str(), "rb");
  if (!f->fp) {
    *why = "cannot be opened";
    return -1;
  }
  if (scattered) std::setvbuf(f->fp, nullptr, _IONBF, 0);
  f->size = size;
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
