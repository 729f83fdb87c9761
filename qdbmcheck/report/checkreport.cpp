/* The report (checkreport.h): the time limit and the report's lines. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "checkreport.h"

// Replaces byte for byte, so the length stays the same. The test c >= 0 matters where char is
// signed: bytes from 0x80 up are negative there and would otherwise count as below the space,
// turning UTF-8 text into question marks.
std::string checkoneline(const std::string &text) {
  std::string line = text;
  for (char &c : line) {
    if (c == '\n' || c == '\r' || c == '\t') {
      c = ' ';
    } else if ((c >= 0 && c < ' ') || c == 0x7F) {
      c = '?';
    }
  }
  return line;
}

/* Digits alone, after a minus sign at most: strtol would take spaces and a plus sign too. */
int checkseconds(std::string *why) {
  const char *given = std::getenv("QDBMCHECK_TIMEOUT");
  if (given == nullptr) return checkdefaultseconds;
  const std::string value = given;
  // A leading minus counts as part of a number, so "-5" is reported as out of range rather than as
  // not a whole number; "-" alone has no digit after the sign and is no number.
  const std::size_t sign = value.rfind('-', 0) == 0 ? 1 : 0;
  const bool number =
      value.size() > sign && value.find_first_not_of("0123456789", sign) == std::string::npos;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would reject
  // a good value.
  errno = 0;
  const long seconds = number ? std::strtol(given, nullptr, 10) : 0;
  if (number && errno != ERANGE && seconds >= 1 && seconds <= checklimitseconds)
    return static_cast<int>(seconds);
  if (why != nullptr) {
    *why = "invalid QDBMCHECK_TIMEOUT '" + value + "': " +
           (value.empty() ? "empty"
            : number      ? "out of range"
                          : "not a whole number") +
           "; it takes seconds, from 1 to " + std::to_string(checklimitseconds);
  }
  return 0;
}

// A child that did not answer gets no line here, since checkline already reports how it ended.
int checkunloaded(const char *name, const syschildresult &result) {
  if (result.outcome != syschildanswered || result.afterward == syschildanswered) {
    return checkcomplete;
  }
  const std::string how = checkoneline(result.afterwords);
  if (result.afterward == syschildcrashed) {
    std::printf("%s: crashed as the library was unloaded (%s)\n", name, how.c_str());
  } else if (result.afterward == syschildtimedout) {
    std::printf("%s: hung as the library was unloaded (%s)\n", name, how.c_str());
  } else {
    std::printf("%s: ended with %s as the library was unloaded\n", name, how.c_str());
  }
  return checkfailed;
}

namespace {

/* What a library built with a sanitizer said of itself on the child's standard error: one
 * note, with the first report and how many there were; the status stays the round trip's. */
void checksanitized(const char *name, const syschildresult &result) {
  static const char *const marks[] = {"runtime error: ", "ERROR: AddressSanitizer",
                                      "ERROR: LeakSanitizer"};
  std::size_t reports = 0;
  std::string first;
  std::size_t at = 0;
  while (at < result.errors.size()) {
    std::size_t end = result.errors.find('\n', at);
    if (end == std::string::npos) end = result.errors.size();
    const std::string line = result.errors.substr(at, end - at);
    for (const char *mark : marks) {
      if (line.find(mark) == std::string::npos) continue;
      if (reports++ == 0) first = line;
      // A line that holds two marks counts as one report.
      break;
    }
    // Steps past the line feed; after a last line without one, this lies beyond the size and ends
    // the loop.
    at = end + 1;
  }
  if (reports == 0) return;
  // Text that reached the limit may have lost later reports, so the count is only a lower bound.
  const bool cut = result.errors.size() >= syschilderrorlimit;
  std::printf("%s: note: the library reported %s%zu sanitizer error%s; the first: %s\n", name,
              cut ? "at least " : "", reports, reports == 1 ? "" : "s",
              checkoneline(first).c_str());
}

/* The family's line for how its child ended; the status that deserves. */
int checkline(const char *name, const syschildresult &result) {
  if (result.outcome == syschildanswered && !result.answer.empty()) {
    std::printf("%s: %s\n", name, checkoneline(result.answer).c_str());
    const int unloaded = checkunloaded(name, result);
    // The higher status wins: an answer of checkcomplete (0) with a crash at unloading gives
    // checkfailed (3), while checkmisread (5) stays 5.
    return unloaded > result.verdict ? unloaded : result.verdict;
  }
  // Without a usable answer, this field is printed as the words for how the child ended.
  const std::string why = checkoneline(result.answer);
  if (result.outcome == syschildanswered) {
    std::printf("%s: FAILED: ended without an answer\n", name);
  } else if (result.outcome == syschildcrashed) {
    std::printf("%s: FAILED: crashed (%s)\n", name, why.c_str());
  } else if (result.outcome == syschildtimedout) {
    std::printf("%s: FAILED: %s\n", name, why.c_str());
  } else if (result.outcome == syschildexited) {
    std::printf("%s: FAILED: ended with %s\n", name, why.c_str());
  } else {
    std::printf("%s: FAILED: not run: %s\n", name, why.c_str());
  }
  return checkfailed;
}

}  // namespace

// The family's line comes first and the sanitizer note after it; the note leaves the returned
// status alone.
int checkreport(const char *name, const syschildresult &result) {
  const int deserved = checkline(name, result);
  checksanitized(name, result);
  return deserved;
}
