// Directory searches: 8.3 visibility, wildcards, attribute masks, byte order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "fixture.h"
#include "testkit.h"

namespace {

using Find = dostest::InTempDir;

// Runs one search to its end and returns the names in the order they were reported. first_rc
// receives only the result of FindFirst, so a caller can tell why a search found nothing; the code
// that ends the loop is dropped.
std::vector<std::string> Names(const std::string& pattern, uint8_t mask = 0, int* first_rc = nullptr) {
  std::vector<std::string> names;
  dos::FindData d;
  int rc = dos::FindFirst(pattern, mask, d);
  if (first_rc) *first_rc = rc;
  while (rc == 0) {
    names.push_back(d.name);
    rc = dos::FindNext(d);
  }
  return names;
}

using V = std::vector<std::string>;

TEST_F(Find, WildcardTableOverNamesWithAndWithoutExtension) {
  // The last five names break the 8.3 form (a long base or extension, a leading dot, a plus sign)
  // and appear in no expected list. Order follows the bytes of the host names, so orb02.dat,
  // though reported in upper case, comes after README and SUB.
  for (const char* n : {"A", "A.ZAP", "NOEXT", "ORB01.DAT", "ORB123.DAT", "README", "orb02.dat", "x.zip",
                        "Long File Name.txt", "TOOLONGNAME.DAT", "B.ZIPX", ".hidden", "A+B.DAT"})
    testkit::WriteFile(dir / n, "x");
  testkit::MakeDirs(dir / "SUB");
  struct Case {
    std::string pattern;
    // The directory bit adds directories to the ordinary files instead of selecting them alone:
    // "*.*" gives eight names without it and nine with it.
    uint8_t mask;
    V names;
  } cases[] = {
      {"*.*", 0, {"A", "A.ZAP", "NOEXT", "ORB01.DAT", "ORB123.DAT", "README", "ORB02.DAT", "X.ZIP"}},
      {"*.*", dos::kAttrDirectory,
       {"A", "A.ZAP", "NOEXT", "ORB01.DAT", "ORB123.DAT", "README", "SUB", "ORB02.DAT", "X.ZIP"}},
      {"*", 0, {"A", "NOEXT", "README"}},
      {"?", 0, {"A"}},
      {"ORB??.DAT", 0, {"ORB01.DAT", "ORB02.DAT"}},
      {"ORB???.DAT", 0, {"ORB01.DAT", "ORB123.DAT", "ORB02.DAT"}},
      {"*.Z?P", 0, {"A.ZAP", "X.ZIP"}},
      {"*.zip", 0, {"X.ZIP"}},
      {"orb*.*", 0, {"ORB01.DAT", "ORB123.DAT", "ORB02.DAT"}},
      {"README", 0, {"README"}},
      {Dos("ORB0?.DAT"), 0, {"ORB01.DAT", "ORB02.DAT"}},
      {"C:ORB0?.DAT", 0, {"ORB01.DAT", "ORB02.DAT"}},
      {"SUB", 0, {}},
      {"SUB", dos::kAttrDirectory, {"SUB"}},
      {"LONG*.*", 0, {}},
      {"*.TXT", 0, {}},
  };
  for (const auto& c : cases) {
    // Starts at a value that neither outcome expects, so a result that was never stored fails the
    // check.
    int rc = -1;
    EXPECT_EQ(Names(c.pattern, c.mask, &rc), c.names) << c.pattern;
    EXPECT_EQ(rc, c.names.empty() ? 18 : 0) << c.pattern;
  }
  // Invisible to searches, but opened by its name.
  std::string bytes;
  EXPECT_EQ(dos::ReadWholeFile("LONG FILE NAME.TXT", bytes), 0);
  EXPECT_EQ(dos::ReadWholeFile("toolongname.dat", bytes), 0);
}

TEST_F(Find, ReportsSizeAttributesAndTime) {
  testkit::WriteFile(dir / "ro.dat", "12345", 0444);
  dos::FindData d;
  // A mask of 0 still finds a read-only file.
  ASSERT_EQ(dos::FindFirst("RO.DAT", 0, d), 0);
  EXPECT_EQ(d.name, "RO.DAT");
  EXPECT_EQ(d.size, 5u);
  EXPECT_EQ(d.attributes, dos::kAttrReadOnly | dos::kAttrArchive);
  EXPECT_GE(d.time.year, 2020);
}

TEST_F(Find, TwoSpellingsOfOneNameAreSeenOnce) {
  // The two lengths, 5 and 6 bytes, let the size alone show which file was reported.
  testkit::WriteFile(dir / "orb07.dat", "lower");
  testkit::WriteFile(dir / "ORB07.DAT", "upper!");
  dos::FindData d;
  ASSERT_EQ(dos::FindFirst("*.DAT", 0, d), 0);
  EXPECT_EQ(d.size, 6u);  // the one that opening ORB07.DAT reaches
  EXPECT_EQ(dos::FindNext(d), 18);
}

TEST_F(Find, EntriesDeletedDuringTheSearchAreSkipped) {
  for (const char* n : {"A.DAT", "B.DAT", "C.DAT"}) testkit::WriteFile(dir / n, "x");
  dos::FindData d;
  ASSERT_EQ(dos::FindFirst("*.DAT", 0, d), 0);
  EXPECT_EQ(d.name, "A.DAT");
  ASSERT_EQ(dos::Delete("B.DAT"), 0);
  ASSERT_EQ(dos::FindNext(d), 0);
  EXPECT_EQ(d.name, "C.DAT");
  EXPECT_EQ(dos::FindNext(d), 18);
  // Asking again after the end gives 18 again.
  EXPECT_EQ(dos::FindNext(d), 18);
}

TEST_F(Find, MissingOrBadDirectory) {
  testkit::WriteFile(dir / "FILE", "x");
  int rc = 0;
  EXPECT_TRUE(Names("NODIR\\*.*", 0, &rc).empty());
  EXPECT_EQ(rc, 3);
  // A plain file used as a directory gives the same code as a missing one.
  Names("FILE\\*.*", 0, &rc);
  EXPECT_EQ(rc, 3);
  Names("Q:\\*.*", 0, &rc);
  EXPECT_EQ(rc, 15);
  // An empty pattern counts as no match, not as a bad path.
  Names("", 0, &rc);
  EXPECT_EQ(rc, 18);
}

}  // namespace
