/*
 * Checks the three functions that turn a DOS error or an archiver's exit code into the text a
 * sysop reads, with one table of codes and exact texts for each. The tables share nothing but the
 * row type, since the same number means different things to each function: 2 is "File not found"
 * for DOS but "Error in ZIP file" for PKUNZIP. A code therefore has to go to the function of the
 * program that gave it.
 */
#include <gtest/gtest.h>

#include "link/transport/errors.h"

namespace {

struct Case {
  uint16_t code;
  const char* text;
};

// 53 and 67 share one text, while 5 and 65 differ although both begin with "Access denied". The
// last four rows are gaps: 64 and 89 lie right beside known codes, and an unknown code must show
// its own number in decimal.
TEST(ErrorTexts, DosErrors) {
  for (Case c : std::initializer_list<Case>{{0, "No error"},
                                           {2, "File not found"},
                                           {5, "Access denied (file was opened Read Only)"},
                                           {8, "Insufficient memory"},
                                           {53, "Network name not found"},
                                           {65, "Access denied"},
                                           {67, "Network name not found"},
                                           {88, "Network device fault"},
                                           {14, "Unknown error code 14"},
                                           {64, "Unknown error code 64"},
                                           {81, "Unknown error code 81"},
                                           {89, "Unknown error code 89"}}) {
    // The streamed code names the failing row, as the whole table shares this one assertion.
    EXPECT_EQ(c.text, transport::DosErrorText(c.code)) << c.code;
  }
}

TEST(ErrorTexts, PkzipExitCodes) {
  for (Case c : std::initializer_list<Case>{{0, "No error"},
                                           {1, "Bad file name or file specification"},
                                           {3, "Error in .ZIP file"},
                                           {4, "Insufficient memory"},
                                           {7, "Insufficient memory"},
                                           {11, "Insufficient memory"},
                                           {12, "No files were found to add or delete from ZIP file"},
                                           {13, "ZIP or List file not found."},
                                           {18, "Could not open file"},
                                           {19, "Unknown error code 19"},
                                           {255, "User pressed ctrl-c or ctrl-break"}}) {
    EXPECT_EQ(c.text, transport::PkzipErrorText(c.code)) << c.code;
  }
}

// 12 has a text for PKZIP but is unknown here, so the two archiver tables cannot be merged.
TEST(ErrorTexts, PkunzipExitCodes) {
  for (Case c : std::initializer_list<Case>{{1, "Warning error (such as failed CRC check)"},
                                           {2, "Error in ZIP file"},
                                           {8, "Insufficient memory"},
                                           {9, "ZIP file not found"},
                                           {11, "No files found to extract/view etc"},
                                           {12, "Unknown error code 12"},
                                           {50, "Disk full"},
                                           {51, "Unexpected end of file in ZIP file"},
                                           {255, "User pressed ctrl-c or ctrl-break"}}) {
    EXPECT_EQ(c.text, transport::PkunzipErrorText(c.code)) << c.code;
  }
}

}  // namespace
