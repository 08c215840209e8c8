/*
 * Turns dates and times into stamp texts and parses them back, so writer and parser are held to
 * the same wording. The inputs come from one small builder that takes the weekday first. One test
 * replaces the clock that the argument-less stamp reads, and has to clear it again because the
 * clock outlives the test.
 */
#include "link/dosutil/stamp.h"

#include <gtest/gtest.h>

namespace dosutil {
namespace {

// Seconds are fixed at 59 to show that they are dropped, not rounded up: 23:59:59 must still give
// 11:59 pm.
dos::DateTime At(int dow, int year, int month, int day, int hour, int minute) {
  dos::DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.day_of_week = dow;
  t.hour = hour;
  t.minute = minute;
  t.second = 59;
  return t;
}

TEST(Stamp, DateTimeStamp) {
  struct Case {
    dos::DateTime t;
    std::string stamp;
  } cases[] = {
      {At(0, 1997, 1, 5, 15, 7), "Sun Jan 5, 1997 3:07 pm"},
      {At(1, 2024, 12, 1, 0, 0), "Mon Dec 1, 2024 12:00 am"},   // midnight, first of the month
      {At(2, 2024, 6, 30, 0, 5), "Tue Jun 30, 2024 12:05 am"},
      {At(3, 2024, 7, 10, 12, 0), "Wed Jul 10, 2024 12:00 pm"},  // noon
      {At(4, 2024, 2, 29, 12, 30), "Thu Feb 29, 2024 12:30 pm"},
      {At(5, 2024, 3, 15, 13, 7), "Fri Mar 15, 2024 1:07 pm"},
      {At(6, 2024, 11, 23, 23, 59), "Sat Nov 23, 2024 11:59 pm"},
      {At(6, 2024, 11, 23, 11, 10), "Sat Nov 23, 2024 11:10 am"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeStamp(c.t), c.stamp);
    // Read back, the stamp names the same minute.
    dos::DateTime back;
    ASSERT_TRUE(ParseDateTimeStamp(c.stamp, back)) << c.stamp;
    // Compared as texts, since a stamp carries no seconds and the records could differ there.
    EXPECT_EQ(DateTimeStamp(back), c.stamp);
    // Pins the 24-hour value: 12:05 am must come back as 0, 1:07 pm as 13.
    EXPECT_EQ(back.hour, c.t.hour) << c.stamp;
  }
}

TEST(Stamp, TextsThatAreNoStamp) {
  dos::DateTime t;
  for (const char* text : {"", "Sun Jan 5, 1997 3:07", "Sun Jan 5 1997 3:07 pm", "Sun Jan 5, 1997 13:07 pm",
                           "Sun Foo 5, 1997 3:07 pm", "Sun Jan 5, 1997 3:07 pm ", "Sun Jan 5, 1997 3:60 pm",
                           "Sun Jan x, 1997 3:07 pm"})
    EXPECT_FALSE(ParseDateTimeStamp(text, t)) << text;
}

TEST(Stamp, UsesTheClock) {
  dos::SetClock([] { return At(0, 1997, 1, 5, 15, 7); });
  EXPECT_EQ(DateTimeStamp(), "Sun Jan 5, 1997 3:07 pm");
  dos::SetClock({});
}

TEST(Stamp, NumberTexts) {
  EXPECT_EQ(NumberToText(-5), "-5");
  EXPECT_EQ(NumberToText(0), "0");
  EXPECT_EQ(NumberToText(2147483647), "2147483647");
  // Written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(NumberToText(-2147483647 - 1), "-2147483648");
  struct Case {
    std::string in, out;
  } cases[] = {{"123", "23"}, {"7", "07"}, {"42", "42"}, {"", ""}, {"0", "00"}};
  // "123" keeps its last two digits, "7" gains a zero, and an empty text stays empty.
  for (const Case& c : cases) EXPECT_EQ(TwoDigitText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dosutil
