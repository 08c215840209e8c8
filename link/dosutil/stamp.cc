// The date and time stamp and decimal texts.
#include "link/dosutil/stamp.h"

namespace dosutil {
namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string NumberToText(int32_t n) { return std::to_string(n); }

std::string TwoDigitText(const std::string& text) {
  if (text.size() > 2) return text.substr(text.size() - 2);
  if (text.size() == 1) return "0" + text;
  return text;
}

std::string DateTimeStamp(const dos::DateTime& t) {
  const char* day = t.day_of_week >= 0 && t.day_of_week <= 6 ? kDays[t.day_of_week] : "???";
  const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";
  int hour = t.hour;
  // The suffix must be taken before the hour is folded to 12-hour form: 0 becomes 12 am, 12 stays
  // 12 pm and 15 becomes 3 pm.
  const char* suffix = hour < 12 ? "am" : "pm";
  if (hour > 12) hour -= 12;
  if (hour == 0) hour = 12;
  return std::string(day) + " " + month + " " + NumberToText(t.day) + ", " + NumberToText(t.year) + " " +
         NumberToText(hour) + ":" + TwoDigitText(NumberToText(t.minute)) + " " + suffix;
}

std::string DateTimeStamp() { return DateTimeStamp(dos::Now()); }

namespace {

// The index of a three-letter name in a table, -1 when it is none of them.
int IndexOf(const char* const* names, int count, const std::string& word) {
  for (int i = 0; i < count; ++i)
    if (word == names[i]) return i;
  return -1;
}

// A decimal number of 1 to 4 digits, wholly the text.
bool SmallNumber(const std::string& text, int& n) {
  // Four digits keep n at 9999 or less, so the sum cannot overflow. Signs and blanks are refused;
  // n may hold a partial value after a failure.
  if (text.empty() || text.size() > 4) return false;
  n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool ParseDateTimeStamp(const std::string& text, dos::DateTime& t) {
  // day month d, yyyy h:mm am|pm
  std::string words[6];
  size_t pos = 0;
  for (int w = 0; w < 6; ++w) {
    size_t end = text.find(' ', pos);
    // A blank must follow each of the first five words and none may follow the sixth. Two blanks
    // in a row produce an empty word, which shifts the rest and makes the parse fail.
    if ((end == std::string::npos) != (w == 5)) return false;  // six words, one blank between them
    words[w] = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // After the last word end is npos and this wraps to 0, but the loop is over and pos is not
    // used again.
    pos = end + 1;
  }
  int day_of_week = IndexOf(kDays, 7, words[0]);
  int month = IndexOf(kMonths, 12, words[1]);
  if (day_of_week < 0 || month < 0 || words[2].empty() || words[2].back() != ',') return false;
  // The comma goes before the day is parsed, because SmallNumber accepts digits only.
  words[2].pop_back();
  size_t colon = words[4].find(':');
  int day = 0, year = 0, hour = 0, minute = 0;
  if (colon == std::string::npos || !SmallNumber(words[2], day) || !SmallNumber(words[3], year) ||
      !SmallNumber(words[4].substr(0, colon), hour) || !SmallNumber(words[4].substr(colon + 1), minute))
    return false;
  if (day < 1 || day > 31 || hour < 1 || hour > 12 || minute > 59 || (words[5] != "am" && words[5] != "pm"))
    return false;
  // Undoes the folding of DateTimeStamp: 12 am becomes 0, 12 pm goes through 0 back to 12, and 3
  // pm becomes 15.
  if (hour == 12) hour = 0;
  if (words[5] == "pm") hour += 12;
  // The caller's t is first touched here, after every check has passed, so a refused text leaves
  // it as it was. Fields a stamp does not carry get their defaults.
  t = dos::DateTime{};
  t.year = year;
  t.month = month + 1;
  t.day = day;
  t.day_of_week = day_of_week;
  t.hour = hour;
  t.minute = minute;
  return true;
}

}  // namespace dosutil
