/*
 * Turns a child's verdict and answer into one length-prefixed message and back into a result, so
 * that both platforms share one format. The sender packs; the receiver parses the header, checks
 * the length against what arrived, then splits the answer at its NULs. Standard error comes back
 * apart from this, through a capped file read.
 */
#include "syschild.h"

#include "sysfile.h"

/* What both platforms' children do alike: the form of their answer. */

std::string syschildpack(int verdict, const std::string &answer) {
  return std::to_string(verdict) + " " + std::to_string(answer.size()) + "\n" + answer;
}

const syschildentry *syschildfind(const std::string &name, const syschildentry *entries,
                                  int count) {
  for (int i = 0; i < count; ++i) {
    if (name == entries[i].name) return &entries[i];
  }
  return nullptr;
}

namespace {

/* The decimal number at got[at], of at most digits digits, ending at stop; false otherwise. */
bool syschildnumber(const std::string &got, std::size_t *at, std::size_t digits, char stop,
                    std::size_t *number) {
  std::size_t n = 0, i = *at;
  for (; i < got.size() && i - *at < digits && got[i] >= '0' && got[i] <= '9'; ++i) {
    n = n * 10 + static_cast<std::size_t>(got[i] - '0');
  }
  if (i == *at || i >= got.size() || got[i] != stop) return false;
  *number = n;
  *at = i + 1;
  return true;
}

}  // namespace

bool syschildunpack(const std::string &got, syschildresult *result) {
  std::size_t at = 0, verdict = 0, length = 0;
  // With "7 5", a line feed, then "ab", a NUL and "cd", the verdict is 7 and exactly five bytes
  // must remain; a surplus fails as a shortfall does.
  if (!syschildnumber(got, &at, 2, ' ', &verdict) || !syschildnumber(got, &at, 18, '\n', &length) ||
      got.size() - at != length) {
    return false;
  }
  result->verdict = static_cast<int>(verdict);
  std::size_t end = got.find('\0', at);
  result->answer = got.substr(at, end == std::string::npos ? std::string::npos : end - at);
  result->fields.clear();
  // A NUL at the very end still yields one last, empty field.
  while (end != std::string::npos) {
    at = end + 1;
    end = got.find('\0', at);
    result->fields.push_back(
        got.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return true;
}

namespace {

bool syschilderrorpiece(void *context, const char *bytes, std::size_t size) {
  std::string *errors = static_cast<std::string *>(context);
  // This cannot wrap: errors starts empty and no append goes past the limit.
  const std::size_t room = syschilderrorlimit - errors->size();
  errors->append(bytes, size < room ? size : room);
  return errors->size() < syschilderrorlimit;
}

}  // namespace

void syschilderrors(const std::string &path, std::string *errors) {
  std::string why;
  errors->clear();
  sysfilestream(path, ~0ull, syschilderrorpiece, errors, &why);
}
