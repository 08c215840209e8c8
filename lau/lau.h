// The Hall of Fame: the six latest winners in LAU.DAT, newest first, and the bulletin BULLETIN.ANS
// made from the template LAU.ANS.
#pragma once

#include <array>
#include <string>

namespace lau {

constexpr size_t kFieldLength = 17;
constexpr size_t kEntries = 6;
constexpr size_t kMaxBulletin = 5000;

struct HallOfFameEntry {
  std::string Name = std::string(kFieldLength, ' ');
  std::string Info = std::string(kFieldLength, ' ');
  std::string WinDate = std::string(kFieldLength, ' ');
};

// Entry 0 is the newest winner.
using HallOfFame = std::array<HallOfFameEntry, kEntries>;

// A text cut to 17 characters and padded with blanks to 17.
std::string Field(const std::string& text);

// "03/05/1997 09:04 ": month/day/year hour:minute and a blank.
std::string FormatWinDate(int year, int month, int day, int hour, int minute);

// Fills the list from LAU.DAT, creating a blank LAU.DAT first when there is none.
void LoadHallOfFame(HallOfFame& hall);

// Moves every entry down by one; the oldest is dropped, the first keeps its values.
void ShiftDown(HallOfFame& hall);

// Sets the first entry from WINNERS.TOP. False (after "WINNERS.TOP not found!") when it cannot be opened.
bool ReadWinner(HallOfFame& hall);

// Writes LAU.DAT anew (replaced atomically).
void SaveHallOfFame(const HallOfFame& hall);

// Fills the 18 placeholders of a template with the fields of the list.
void FillPlaceholders(std::string& text, const HallOfFame& hall);

// LAU.ANS into BULLETIN.ANS. False (after its message) when LAU.ANS is missing or too long.
bool MakeBulletin(const HallOfFame& hall);

// The whole program: banner, list, winner, save, bulletin. Returns the exit code (0 or 1).
int Run();

}  // namespace lau
