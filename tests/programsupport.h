/* The built program's output as it must be, and a fixture that runs the program in a scratch
 * folder and looks into the database it leaves: shared by the end-to-end and the fault tests. */
#ifndef PROGRAMSUPPORT_H
#define PROGRAMSUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

extern const std::string loadok;
extern const std::string loaderror;

std::string progress(const std::string &chunk);
std::string found(std::size_t key, const std::string &value);
std::string notfound(std::size_t key);

/* The chunks a text gives: 256 bytes each, then the rest, which may be empty. */
std::vector<std::string> chunksof(const std::string &text);

/* A successful run's output when every store succeeds. */
std::string fullrun(const std::vector<std::string> &chunks);

/* Whether an output is the one expected; if not, where it first differs, briefly. */
::testing::AssertionResult sameoutput(const std::string &actual, const std::string &expected);

/* Whether the values under the keys 0, 1, ... are the ones expected; if not, the first key
 * that differs. */
::testing::AssertionResult samerecords(const std::vector<std::string> &actual,
                                       const std::vector<std::string> &expected);

/* n letters, a to z over and over, starting at `first`. */
std::string letters(std::size_t n, char first = 'a');

class Program : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  runresult run(const runoptions &options = runoptions());

  /* What test.qdbm holds under the key, read in this process through the real library. */
  std::string stored(const char *key);

  /* What it holds under the keys 0 to count - 1, "<null>" where nothing, in one load. */
  std::vector<std::string> storedkeys(std::size_t count);

  /* The number of records Debian's dpmgr finds in test.qdbm, -1 when it finds no sound Depot
   * database there; what it printed goes to the report. */
  int dpmgrinform(std::string *report = nullptr);

  /* A copy of the program in a folder of its own, with the given file as its library. */
  std::string programwith(const std::string &library);

  std::string folder;
};

#endif
