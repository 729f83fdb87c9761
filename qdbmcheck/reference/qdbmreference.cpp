#include "qdbmreference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "qdbmreferencetext.h"
#include "qdbmsha256.h"
#include "sysfile.h"

namespace {

/* The digests of the reference, by "VERSION ORDER FILE". */
std::map<std::string, std::string> referenceparse(const std::string &text) {
  std::map<std::string, std::string> digests;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string version, order, file, digest;
    if (!(fields >> version >> order >> file >> digest) || version[0] == '#') continue;
    digests[version + " " + order + " " + file] = digest;
  }
  return digests;
}

/* Only a regular file is opened: a FIFO or a device where a database should be would hang
 * the reader, and a link is nothing QDBM writes. */
bool referenceplain(const std::filesystem::path &path) {
  std::error_code failed;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, failed));
}

/* The files of a family under the folder, folders file by file, in order. */
std::vector<std::string> referenceexpand(const std::string &dir,
                                         const std::vector<std::string> &files) {
  std::vector<std::string> all;
  const std::filesystem::path top = std::filesystem::u8path(dir);
  for (const std::string &file : files) {
    std::error_code failed;
    const std::filesystem::path at = top / std::filesystem::u8path(file);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(at, failed))) {
      all.push_back(file);
      continue;
    }
    std::vector<std::string> inside;
    std::filesystem::recursive_directory_iterator entry(at, failed);
    for (; !failed && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(failed)) {
      if (!entry->is_directory(failed))
        inside.push_back(entry->path().lexically_relative(top).generic_u8string());
    }
    std::sort(inside.begin(), inside.end());
    all.insert(all.end(), inside.begin(), inside.end());
  }
  return all;
}

/* The most a file of the folder can hold and still be one a correct QDBM wrote as --write
 * writes it: a Depot file the size its header states; any other file (Relic's .dir) no more
 * than the largest --write writes, with room to spare. A file larger than that differs
 * without being read, so that a huge or sparse file in its place costs nothing. */
const unsigned long long referencelargest = 64ull << 20;

struct referencehead {
  unsigned char bytes[48];
  std::size_t got;
};

bool referenceheadpiece(void *context, const char *bytes, std::size_t size) {
  referencehead *head = static_cast<referencehead *>(context);
  const std::size_t n = std::min(size, sizeof head->bytes - head->got);
  std::memcpy(head->bytes + head->got, bytes, n);
  head->got += n;
  return head->got < sizeof head->bytes;
}

/* Depot's header of the file at the path, read as sysfileread reads (no link followed, nothing
 * waited for): its byte order by Depot's magic, as depot.c writes it (its name in lower case on
 * a little-endian machine), "little" or "big"; "" when it is no Depot file. */
std::string referencedepot(const std::string &path, referencehead *head) {
  std::string why;
  head->got = 0;
  if (sysfilestream(path, ~0ull, referenceheadpiece, head, &why) != 0 || head->got < 9) return "";
  if (std::memcmp(head->bytes, "[depot]\n\f", 9) == 0) return "little";
  return std::memcmp(head->bytes, "[DEPOT]\n\f", 9) == 0 ? "big" : "";
}

unsigned long long referencelimit(const std::string &path) {
  referencehead head{};
  const std::string order = referencedepot(path, &head);
  if (order.empty() || head.got < sizeof head.bytes) return referencelargest;
  /* The file's size at Depot's offset 24, a 32-bit int in the byte order of its magic. */
  const bool little = order == "little";
  unsigned long long size = 0;
  for (int i = 0; i < 4; ++i) size = size << 8 | head.bytes[24 + (little ? 3 - i : i)];
  return size < referencelargest ? size : referencelargest;
}

}  // namespace

std::string referencetext(void) {
  const char *file = std::getenv("QDBMCHECK_REFERENCE");
  if (file == nullptr || *file == '\0') return referencebuiltin;
  /* Opened without waiting, and of a bounded size: a FIFO there does not hang the program. */
  std::string text, why;
  return sysfileread(file, 1 << 20, &text, &why) == 0 ? text : "";
}

const char *referencemachineorder(void) {
  const std::uint32_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1 ? "little" : "big";
}

std::string referenceorderwords(const std::string &order) {
  return order.empty() ? "byte order unknown" : order + "-endian";
}

std::string referencefileorder(const std::string &dir, const std::vector<std::string> &files) {
  for (const std::string &file : referenceexpand(dir, files)) {
    referencehead head{};
    const std::string order = referencedepot(dir + "/" + file, &head);
    if (!order.empty()) return order;
  }
  return "";
}

std::string referencefileformat(const std::string &dir, const std::vector<std::string> &files) {
  for (const std::string &file : referenceexpand(dir, files)) {
    referencehead head{};
    if (referencedepot(dir + "/" + file, &head).empty() || head.got < sizeof head.bytes) continue;
    /* Depot writes it as decimal text at offset 12, in the 4 bytes before its flags. */
    std::string format;
    for (int i = 12; i < 16 && head.bytes[i] != 0; ++i) format += static_cast<char>(head.bytes[i]);
    return format;
  }
  return "";
}

std::string referenceformatversion(const std::string &text, const std::string &format) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string word, version, stated, more;
    if (fields >> word >> version >> stated && !(fields >> more) && word == "format" &&
        stated == format && !format.empty())
      found = version;
  }
  return found;
}

bool referenceknown(const std::string &text, const std::string &version, const std::string &order) {
  const std::string prefix = version + " " + order + " ";
  const std::map<std::string, std::string> digests = referenceparse(text);
  const auto at = digests.lower_bound(prefix);
  return at != digests.end() && at->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<referencefile> referencecompare(const std::string &text, const std::string &version,
                                            const std::string &order, const std::string &dir,
                                            const std::vector<std::string> &files) {
  const std::vector<std::string> found = referenceexpand(dir, files);
  std::vector<referencefile> compared;
  if (!referenceknown(text, version, order)) {
    for (const std::string &file : found) compared.push_back({file, referencenone});
    return compared;
  }
  const std::string prefix = version + " " + order + " ";
  const std::map<std::string, std::string> digests = referenceparse(text);
  bool listed = false;
  for (const auto &[key, digest] : digests) {
    for (const std::string &name : files) {
      listed = listed || key == prefix + name || key.rfind(prefix + name + "/", 0) == 0;
    }
  }
  for (const std::string &file : found) {
    const auto want = digests.find(prefix + file);
    std::string got, why;
    /* No digest of any of the files is no difference: a family the reference is older than.
     * A file more among files it has digests of differs. */
    if (want == digests.end() && !listed) {
      compared.push_back({file, referencenone});
      continue;
    }
    const std::string path = dir + "/" + file;
    const bool same = want != digests.end() && referenceplain(std::filesystem::u8path(path)) &&
                      sha256file(path, referencelimit(path), &got, &why) == 0 &&
                      got == want->second;
    compared.push_back({file, same ? referencesame : referencediffers});
  }
  /* What QDBM writes in a family's folder or under its name that is not there. */
  for (const auto &[key, digest] : digests) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string file = key.substr(prefix.size());
    bool listed = false;
    for (const std::string &name : files)
      listed = listed || file == name || file.compare(0, name.size() + 1, name + "/") == 0;
    if (listed && std::find(found.begin(), found.end(), file) == found.end())
      compared.push_back({file, referencediffers});
  }
  return compared;
}

std::vector<std::string> referencefilesdiffering(const std::vector<referencefile> &compared) {
  std::vector<std::string> files;
  for (const referencefile &f : compared) {
    if (f.verdict == referencediffers) files.push_back(f.file);
  }
  return files;
}

std::string referencediffering(const std::vector<referencefile> &compared) {
  std::string first;
  int others = 0;
  for (const referencefile &f : compared) {
    if (f.verdict != referencediffers) continue;
    if (first.empty()) {
      first = f.file;
    } else {
      ++others;
    }
  }
  if (first.empty()) return "";
  if (others == 0) return first + " is";
  return first + " and " + std::to_string(others) + " other file" + (others > 1 ? "s" : "") +
         " are";
}
