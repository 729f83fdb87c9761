/* What the parts of qdbmcheck share (qdbmcheck.h): the time limit and the report's lines. */
#include <cstdio>
#include <cstdlib>

#include "qdbmcheck.h"

// Works on a copy and swaps byte for byte, so the length stays the same and a multi-line answer
// still prints as one report line.
std::string checkoneline(const std::string &text) {
  std::string line = text;
  for (char &c : line) {
    if (c == '\n' || c == '\r' || c == '\t') {
      c = ' ';
    } else if ((c >= 0 && c < ' ') || c == 0x7F) {
      // The test for c >= 0 spares bytes from 0x80 up where char is signed, so UTF-8 text passes
      // through unchanged.
      c = '?';
    }
  }
  return line;
}

/* QDBMCHECK_TIMEOUT, in whole seconds, when it is one; the default otherwise. */
int checkseconds(void) {
  const char *given = std::getenv("QDBMCHECK_TIMEOUT");
  if (given == nullptr) return checkdefaultseconds;
  char *end = nullptr;
  const long seconds = std::strtol(given, &end, 10);
  // "30" is taken; "30s" stops at the s, "" has no digits, and an overflow clamps to LONG_MAX,
  // past the one-day limit, so these fall back to the default.
  if (end == given || *end != '\0' || seconds < 1 || seconds > 86400) return checkdefaultseconds;
  return static_cast<int>(seconds);
}

// Judges only a child that had already answered; other outcomes get their line from checkreport.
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

int checkreport(const char *name, const syschildresult &result) {
  if (result.outcome == syschildanswered && !result.answer.empty()) {
    std::printf("%s: %s\n", name, checkoneline(result.answer).c_str());
    const int unloaded = checkunloaded(name, result);
    // The greater status wins, so the numeric order of the status values matters here, as in
    // exerciselibrary.
    return unloaded > result.verdict ? unloaded : result.verdict;
  }
  const std::string why = checkoneline(result.answer);
  // An answered child gets here only with an empty answer, whatever its verdict.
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
