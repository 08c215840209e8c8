// The date and time stamp of the activity log, and decimal texts of numbers.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"

namespace dosutil {

// "Sun Jan 5, 1997 3:07 pm" for the current local time.
std::string DateTimeStamp();
// The same for a given time (day_of_week 0 is Sunday).
std::string DateTimeStamp(const dos::DateTime& t);

// The time a stamp names, read back ("Sun Jan 5, 1997 3:07 pm"): false when the text is no stamp. The
// day of the week is taken as written.
bool ParseDateTimeStamp(const std::string& text, dos::DateTime& t);

// Decimal text without padding, a minus sign for negative values.
std::string NumberToText(int32_t n);

// Brought to two characters: the last two of a longer text, "0" in front of a single character; an empty
// or two-character text is unchanged.
std::string TwoDigitText(const std::string& text);

}  // namespace dosutil
