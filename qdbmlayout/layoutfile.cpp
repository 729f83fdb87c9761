/* The file access the readers share: stdio on a file the platform opened (sysfileopen: no
 * link followed, no FIFO or device waited on), so that it builds for Windows as it does here.
 * Offsets are 64-bit although QDBM's are int: a file may be larger than QDBM can use. */
#include "layoutfile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "sysfile.h"

namespace {

// Counts from the start of the file. Plain fseek takes a long, which has only 32 bits on Windows,
// hence each platform's wide call.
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
  // The size is still -1 if either the seek or the tell failed. The position is left at the end,
  // which does no harm as layoutreadat seeks before each read.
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
  // Cleared so that a second close does nothing.
  f->fp = nullptr;
}

int layoutreadat(layoutfile *f, unsigned long long off, void *buf, std::size_t n) {
  // Subtracting instead of adding keeps a huge offset from wrapping round: with size 100, off 90
  // and n 20, 20 > 10 fails.
  if (off > f->size || n > f->size - off) return -1;
  if (lyseek(f->fp, off) != 0) return -1;
  // A file cut short since its size was taken fails here, with part of the buffer perhaps written.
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
    // Unsigned, as a negative char would index before the start of the digits.
    const unsigned char c = static_cast<unsigned char>(key[i]);
    // The backslash is escaped too, so that a \x in the result always stands for an escaped byte.
    // A newline, 0x0a, gives digits 0 and 10: \x0a.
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

namespace {

struct lytold {
  layoutprogress fn = nullptr;
  void *opaque = nullptr;
  unsigned long long done = 0, total = 0, next = 0, told = 0;
};
thread_local lytold lyprogress;

}  // namespace

void layoutadvance(unsigned long long bytes) {
  lytold &p = lyprogress;
  if (!p.fn) return;
  // Capped, so that the caller is never told more than the total.
  p.done = std::min(p.total, p.done + bytes);
  if (p.done < p.next) return;
  // The next mark counts from here, not from the mark just passed: told at 70 MiB, the next call
  // comes at 134 MiB or at the end.
  p.next = p.done + layoutadvancestep;
  p.told = p.done;
  p.fn(p.done, p.total, p.opaque);
}

/* The bytes of the files a judge walks: a file's, or those in a folder but large objects. */
unsigned long long lytotal(const std::string &path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!layoutisfolder(path)) {
    const std::uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
  }
  unsigned long long total = 0;
  // increment sets ec anew, so a file whose size cannot be had is merely left out, while a failed
  // step ends the walk with the sum so far.
  for (fs::recursive_directory_iterator i(path, ec), end; !ec && i != end; i.increment(ec)) {
    const fs::file_status st = i->symlink_status(ec);
    if (fs::is_directory(st) && i->path().filename() == "lob") i.disable_recursion_pending();
    if (!fs::is_regular_file(st)) continue;
    const std::uintmax_t n = i->file_size(ec);
    if (!ec) total += n;
  }
  return total;
}

int layoutjudgetelling(const std::string &path, layoutprogress progress, void *opaque,
                       layoutverdict *v) {
  // Put back at the end, so that a judge run inside another on this thread leaves the outer one's
  // progress as it was.
  lytold was = lyprogress;
  lyprogress = lytold();
  lyprogress.fn = progress;
  lyprogress.opaque = opaque;
  lyprogress.total = progress ? lytotal(path) : 0;
  // With a total of 0 this is the only call, as told already equals the total.
  if (progress) progress(0, lyprogress.total, opaque);
  lyprogress.next = layoutadvancestep;
  const int rv = layoutjudge(path, v);
  /* The end, told once. */
  if (progress && lyprogress.told != lyprogress.total) {
    progress(lyprogress.total, lyprogress.total, opaque);
  }
  lyprogress = was;
  return rv;
}

// Leaves the count of records alone, so they show as held but not found.
void layoutrefuse(layoutverdict *v, const std::string &why) {
  v->found = 0;
  v->cause = v->cause.empty() ? why : why + "; " + v->cause;
}

std::string layoutnum(unsigned long long n) { return std::to_string(n); }

void layoutdamage(layoutverdict *v, const std::string &what) {
  if (!v->damage.empty()) v->damage += "; ";
  v->damage += what;
}

void layoutcause(layoutverdict *v, const std::string &what) {
  if (!v->cause.empty()) v->cause += "; ";
  v->cause += what;
}
