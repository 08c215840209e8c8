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
  const char* suffix = hour < 12 ? "am" : "pm";
  if (hour > 12) hour -= 12;
  if (hour == 0) hour = 12;
  return std::string(day) + " " + month + " " + NumberToText(t.day) + ", " + NumberToText(t.year) + " " +
         NumberToText(hour) + ":" + TwoDigitText(NumberToText(t.minute)) + " " + suffix;
}

std::string DateTimeStamp() { return DateTimeStamp(dos::Now()); }

}  // namespace dosutil
