/* The loader against fakes built from the catalogue, and against the real QDBM. */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "qdbmapi.h"
#include "sysdynlib.h"
#include "testsupport.h"

namespace {

/* The slots as generic pointers, in catalogue order. */
std::vector<void *> slots(void) {
  std::vector<void *> values;
#define slotvalue(family, name) values.push_back(reinterpret_cast<void *>(qdbmapi.name));
  QDBMCATALOGUE(slotvalue)
#undef slotvalue
  return values;
}

/* The 1-based positions of the slots that are null. */
std::vector<int> nullslots(void) {
  std::vector<int> positions;
  std::vector<void *> values = slots();
  for (int i = 0; i < qdbmcount; ++i) {
    if (values[i] == nullptr) positions.push_back(i + 1);
  }
  return positions;
}

std::vector<int> range(int first, int last) {
  std::vector<int> positions;
  for (int p = first; p <= last; ++p) positions.push_back(p);
  return positions;
}

bool tableisempty(void) {
  return qdbmapi.handle == nullptr && nullslots().size() == static_cast<std::size_t>(qdbmcount);
}

class Loader : public ::testing::Test {
 protected:
  void TearDown() override { qdbmunload(); }
};

struct fakecase {
  const char *fake;
  int status;
  std::vector<int> nulls; /* the slots left null */
};

TEST_F(Loader, FakesGiveTheirStatusAndBindTheSlotsAheadOfTheMissingName) {
  const fakecase cases[] = {
      {"fakeall", 0, {}},
      {"fakenoodquery", -2, {qdbmposition("odquery")}},
      {"fakenovstopen", -2, range(qdbmposition("vstopen"), qdbmcount)},
      {"fakenone", -2, range(1, qdbmcount)},
  };
  for (const fakecase &c : cases) {
    SCOPED_TRACE(c.fake);
    ASSERT_TRUE(tableisempty());
    const std::string path = testfake(c.fake);
    EXPECT_EQ(qdbmload(path.c_str()), c.status);
    EXPECT_NE(qdbmapi.handle, nullptr);
    EXPECT_EQ(nullslots(), c.nulls);
    EXPECT_TRUE(testisloaded(path));
    qdbmunload();
    EXPECT_TRUE(tableisempty());
    EXPECT_FALSE(testisloaded(path)) << "the library is still held after the unload";
  }
}

TEST_F(Loader, ASlotHoldsTheExportOfItsOwnName) {
  const std::string path = testfake("fakeall");
  ASSERT_EQ(qdbmload(path.c_str()), 0);
  void *library = sysloadlibrary(path.c_str()); /* a reference of the test's own */
  ASSERT_NE(library, nullptr);
  std::vector<void *> values = slots();
  for (int i = 0; i < qdbmcount; ++i) {
    EXPECT_EQ(values[i], reinterpret_cast<void *>(sysgetsymbol(library, qdbmcatalogue[i].name)))
        << qdbmcatalogue[i].name;
  }
  sysfreelibrary(library);
}

TEST_F(Loader, LibrariesThatDoNotLoadGiveMinusOneAndLeaveTheTableEmpty) {
  const std::string files[] = {testfake("notalibrary"), testfake("nosuchlibrary"),
                               std::string("libqdbmnosuchname") + FAKE_SUFFIX};
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(qdbmload(file.c_str()), -1);
    EXPECT_TRUE(tableisempty());
    qdbmunload();
    EXPECT_TRUE(tableisempty());
  }
}

#if !defined(_WIN32)
TEST_F(Loader, EveryReferenceIsBoundAtTheLoadAndNoneServesOtherLibraries) {
  /* Bound lazily, the fake would load, and its missing function fail only when called. */
  EXPECT_EQ(qdbmload(testfake("fakeunresolved").c_str()), -1);
  EXPECT_TRUE(tableisempty());
  /* Loaded into the global scope, its names would serve every later lookup. */
  ASSERT_EQ(qdbmload(testfake("fakeall").c_str()), 0);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "dpopen"), nullptr) << "the library's names are global";
}
#endif

TEST_F(Loader, UnloadReleasesExactlyOnce) {
  const std::string path = testfake("fakenoodquery");
  void *ours = sysloadlibrary(path.c_str()); /* a reference of the test's own */
  ASSERT_NE(ours, nullptr);
  ASSERT_EQ(qdbmload(path.c_str()), -2);
  qdbmunload();
  qdbmunload(); /* must release nothing: the test's reference keeps the library loaded */
  EXPECT_TRUE(testisloaded(path));
  sysfreelibrary(ours);
  EXPECT_FALSE(testisloaded(path));
}

TEST_F(Loader, ReloadGivesTheSameResult) {
  const char *fakes[] = {"fakeall", "fakenovstopen"};
  for (const char *name : fakes) {
    SCOPED_TRACE(name);
    const std::string path = testfake(name);
    const int first = qdbmload(path.c_str());
    const std::vector<int> firstnulls = nullslots();
    qdbmunload();
    EXPECT_EQ(qdbmload(path.c_str()), first);
    EXPECT_EQ(nullslots(), firstnulls);
    qdbmunload();
  }
}

TEST_F(Loader, RealQdbmThroughTheCompatLibraryBindsEverySlot) {
  ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0);
  EXPECT_TRUE(nullslots().empty());

  /* Every name but those the compat library supplies is the system library's own function
   * (on Windows both are qdbm.dll, the compat entry points being compiled into it). */
  void *system = sysloadlibrary(SYSTEM_QDBM_LIBRARY);
  ASSERT_NE(system, nullptr) << SYSTEM_QDBM_LIBRARY;
  const std::string supplied = std::string(",") + COMPAT_SUPPLIED + ",";
  std::vector<void *> values = slots();
  for (int i = 0; i < qdbmcount; ++i) {
    const char *name = qdbmcatalogue[i].name;
    if (supplied.find(std::string(",") + name + ",") != std::string::npos) {
      const std::string where = testlibraryof(values[i]);
      ASSERT_FALSE(where.empty()) << name;
      EXPECT_TRUE(std::filesystem::equivalent(where, COMPAT_LIBRARY)) << name << " is in " << where;
    } else {
      EXPECT_EQ(values[i], reinterpret_cast<void *>(sysgetsymbol(system, name))) << name;
    }
  }
  EXPECT_EQ(reinterpret_cast<void *>(qdbmapi.dpopen),
            reinterpret_cast<void *>(sysgetsymbol(system, "dpopen")));
  sysfreelibrary(system);
}

TEST_F(Loader, StockSystemLibraryStopsAtTheFirstNameItLacks) {
  if (std::string(SYSTEM_QDBM_LIBRARY) == COMPAT_LIBRARY) {
    GTEST_SKIP() << "the compat entry points are compiled into the QDBM library: no stock one";
  }
  const std::string supplied = COMPAT_SUPPLIED;
  if (supplied.empty()) {
    EXPECT_EQ(qdbmload(SYSTEM_QDBM_LIBRARY), 0);
    EXPECT_TRUE(nullslots().empty());
    return;
  }
  /* The first name the compat library supplies, in catalogue order, is where the load stops. */
  int first = qdbmcount + 1;
  for (int i = 0; i < qdbmcount; ++i) {
    const std::string name = std::string(",") + qdbmcatalogue[i].name + ",";
    if (("," + supplied + ",").find(name) != std::string::npos) {
      first = i + 1;
      break;
    }
  }
  ASSERT_LE(first, qdbmcount);
  EXPECT_EQ(qdbmload(SYSTEM_QDBM_LIBRARY), -2);
  EXPECT_EQ(nullslots(), range(first, qdbmcount));
}

}  // namespace
