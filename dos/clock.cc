// The clock and the packed DOS date and time words.
#include <ctime>
#include <functional>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace {
// Takes the time from the replacement clock that SetClock stored, else from the host, and packs
// and unpacks DateTime, whose weekday is not stored but worked out on unpacking.
std::function<DateTime()>& Clock() {
  static std::function<DateTime()> clock;
  return clock;
}

// Day of the week (0 Sunday) of a Gregorian date.
int DayOfWeek(int y, int m, int d) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // A packed word can hold month 0 or 13 to 15, which would index outside offsets.
  if (m < 1 || m > 12) return 0;
  // January and February count to the year before: 29 February 2024 gives 2023 + 505 - 20 + 5 + 3
  // + 29 = 2545, and 2545 % 7 is 4, Thursday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + d) % 7;
}
}  // namespace

DateTime Now() {
  if (Clock()) return Clock()();
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return detail::FromHostTime(now.tv_sec, now.tv_nsec);
}

void SetClock(std::function<DateTime()> clock) { Clock() = std::move(clock); }

uint16_t PackDate(const DateTime& t) {
  // The year has seven bits, so it is held to 1980..2107 instead of wrapping.
  int year = t.year < 1980 ? 0 : t.year > 2107 ? 127 : t.year - 1980;
  return static_cast<uint16_t>((year << 9) | ((t.month & 15) << 5) | (t.day & 31));
}

uint16_t PackTime(const DateTime& t) {
  return static_cast<uint16_t>(((t.hour & 31) << 11) | ((t.minute & 63) << 5) | ((t.second / 2) & 31));
}

DateTime UnpackDateTime(uint16_t date, uint16_t time) {
  DateTime t;
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 15;
  t.day = date & 31;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 63;
  t.second = (time & 31) * 2;
  t.hundredths = 0;
  t.day_of_week = DayOfWeek(t.year, t.month, t.day);
  return t;
}

}  // namespace dos
