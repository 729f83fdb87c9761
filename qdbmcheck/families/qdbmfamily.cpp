/* What the families' files share (qdbmfamily.h). */
#include "qdbmfamily.h"

#include <cstring>
#include <set>

#include "qdbmapi.h"

// The message comes from QDBM's error code as it stands at this moment, so call it before another
// QDBM call can change that code. The returned checkfailed lets a caller end with one return
// statement.
int exercisefail(std::string *answer, const std::string &step) {
  *answer = "FAILED: " + step + ": " + checkoneline(qdbmapi.dperrmsg(*qdbmapi.dpecodeptr()));
  return checkfailed;
}

int exercisewrong(std::string *answer, const std::string &step, const char *what) {
  *answer = "FAILED: " + step + ": " + what;
  return checkfailed;
}

int exerciseok(std::string *answer, const char *words) {
  *answer = words;
  return checkcomplete;
}

// The sizes are compared before the bytes, so memcmp does not read past a shorter region. A null
// region counts as a mismatch. Whatever the result, got must not be used afterwards.
bool exercisesame(char *got, int gotsize, const std::string &want) {
  const bool same = got != nullptr && gotsize == static_cast<int>(want.size()) &&
                    std::memcmp(got, want.data(), want.size()) == 0;
  qdbmapi.cbfree(got);
  return same;
}

// The caller has already closed the handle by the time this runs. An earlier failure keeps its own
// answer, which the close's error would otherwise overwrite.
int exerciseclosed(int status, int closed, std::string *answer, const std::string &step) {
  return status == checkcomplete && !closed ? exercisefail(answer, step) : status;
}

int exerciseread(char *value, int sp, const std::string &want, std::string *answer,
                 const std::string &step, const char *what) {
  if (value == nullptr) return exercisefail(answer, step);
  if (!exercisesame(value, sp, want)) return exercisewrong(answer, step, what);
  return checkcomplete;
}

int writefailed(std::string *answer, const char *file, const char *step) {
  *answer = std::string("FAILED: ") + file + ": " + step + ": " +
            checkoneline(qdbmapi.dperrmsg(*qdbmapi.dpecodeptr()));
  return checkfailed;
}

int written(std::string *answer) {
  *answer = "written";
  return checkcomplete;
}

std::string pathin(const std::string &dir, const char *file) { return dir + "/" + file; }

std::string tally::say(const char *file, const char *what) const {
  std::string words = std::string(file) + ": " + std::to_string(missing) + " of " +
                      std::to_string(expected) + " " + what + " missing, " + std::to_string(wrong) +
                      " wrong, " + std::to_string(extra) + " extra";
  if (unreadable != 0) words += ", " + std::to_string(unreadable) + " unreadable";
  return also.empty() ? words : words + ", " + also;
}

void reading::refuse(const char *file) {
  refused += (refused.empty() ? "" : "; ") + std::string(file) + ": " +
             checkoneline(qdbmapi.dperrmsg(*qdbmapi.dpecodeptr()));
}

// A clean tally adds nothing, because verdict takes any text in misread as a failure.
void reading::count(const tally &t, const char *file, const char *what) {
  if (!t.clean()) misread += (misread.empty() ? "" : "; ") + t.say(file, what);
}

int reading::verdict(std::string *answer) const {
  // Misread data outranks a refusal, but the refusals are still added to the answer.
  if (!misread.empty()) {
    *answer = "MISREAD: " + misread + (refused.empty() ? "" : "; refused: " + refused);
    return checkmisread;
  }
  if (!refused.empty()) {
    *answer = "refused: " + refused;
    return checkrefused;
  }
  *answer = "ok";
  return checkcomplete;
}

storemodel storeexpected(std::uint32_t records) {
  storemodel model;
  storeplan(records, [&](int step, std::uint32_t i, std::uint32_t variant) {
    const std::string key = contentkey(i), value = contentvalue(i, variant);
    // insert leaves a value already there alone, just as a keeping put does, so storetry changes
    // nothing. Record 16, for example, is put, overwritten with variant 1, has variant 2 appended,
    // and ignores variant 3.
    if (step == storekeep || step == storetry) model.insert({key, value});
    if (step == storeover) model[key] = value;
    if (step == storecat) model[key] += value;
    if (step == storeout) model.erase(key);
    return true;
  });
  return model;
}

tally storecheck(const storemodel &model, const storereader &r) {
  tally t;
  for (const auto &[key, want] : model) {
    ++t.expected;
    std::string got;
    const int found = r.get(r.store, key, &got);
    if (found < 0) {
      ++t.unreadable;
    } else if (found == 0) {
      ++t.missing;
    } else if (got != want) {
      ++t.wrong;
    }
  }
  /* Every key there that should not be, a record removed among them. */
  unsigned walked = 0;
  std::string key;
  for (bool more = r.next(r.store, true, &key); more; more = r.next(r.store, false, &key)) {
    ++walked;
    t.extra += model.count(key) == 0;
  }
  // The walk is counted apart from the lookups: a key given twice, or a walk that ends early, adds
  // nothing to extra but shows here.
  if (walked != t.expected) t.differs(std::to_string(walked) + " walked");
  const int count = r.count(r.store);
  if (count != static_cast<int>(t.expected)) t.differs("a count of " + std::to_string(count));
  return t;
}

treemodel treeexpected(std::uint32_t records) {
  treemodel model;
  treeplan(records, [&](int step, std::uint32_t i, std::uint32_t variant) {
    // These two steps carry a placeholder index of 0, not a record.
    if (step == treebegin || step == treecommit) return true;
    std::vector<std::string> &values = model[contentkey(i)];
    const std::string value = contentvalue(i, variant);
    if (step == treedup) values.push_back(value);
    if (step == treeover) {
      if (values.empty())
        values.push_back(value);
      else
        values[0] = value;
    }
    if (step == treeout && !values.empty()) values.erase(values.begin());
    // The lookup above creates an entry when the key has none, so an empty one is dropped and
    // every key left has a value. Key 4 loses its only value and goes; key 15 has variants 0 and
    // 1, loses the first and keeps variant 1.
    if (values.empty()) model.erase(contentkey(i));
    return true;
  });
  return model;
}

sysproc familyvariable(const char *name) {
  sysproc symbol = sysgetsymbol(qdbmapi.handle, name);
  char path[4096];
  const sysproc open = sysgetsymbol(qdbmapi.handle, "dpopen");
  if (symbol == nullptr && open != nullptr && syssymbolfile(open, path, sizeof path) == 0) {
    // The owner stays loaded, since the returned symbol points into it.
    if (void *owner = sysloadlibrary(path)) symbol = sysgetsymbol(owner, name);
  }
  return symbol;
}

std::string familyversion(void) {
  const sysproc symbol = familyvariable("dpversion");
  if (symbol == nullptr) return "";
  const char *const *version = nullptr;
  // The symbol is the address of the variable, itself a pointer to the text, hence the second
  // dereference below. Copying the bits avoids casting a function pointer to a data pointer.
  std::memcpy(&version, &symbol, sizeof version);
  return *version == nullptr ? "" : checkoneline(*version);
}
