/* What both implementations of sysfile.h share. */
#include "sysfile.h"

namespace {

struct sysfilegather {
  std::string *bytes;
};

bool sysfilegatherpiece(void *context, const char *bytes, std::size_t size) {
  static_cast<sysfilegather *>(context)->bytes->append(bytes, size);
  return true;
}

}  // namespace

int sysfileread(const std::string &path, std::size_t limit, std::string *bytes, std::string *why) {
  bytes->clear();
  sysfilegather gather{bytes};
  const int result = sysfilestream(path, limit, sysfilegatherpiece, &gather, why);
  // A failure part of the way, such as a file that grew past the limit, can leave pieces gathered
  // already; the caller gets an empty string instead.
  if (result != 0) bytes->clear();
  return result;
}
