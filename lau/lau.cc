#include "dos/ascii.h"
#include "lau/lau.h"

#include <cstdio>

#include "dos/dos.h"

namespace lau {
namespace {

const char kListFile[] = "LAU.DAT";
const char kTopFile[] = "WINNERS.TOP";
const char kTemplateFile[] = "LAU.ANS";
const char kBulletinFile[] = "BULLETIN.ANS";
const char kLockFile[] = "LYNTER.LCK";
constexpr int kLockWaitMilliseconds = 10 * 60 * 1000;

// A player's Name or Info goes into a bulletin that callers' terminals show: control characters
// (escape sequences among them) become blanks.
std::string Plain(const std::string& text) { return dos::Printable(text, {.replacement = ' '}); }

void Replace(const std::string& file, const std::string& bytes) {
  dos::Check(dos::ReplaceWholeFile(file, bytes), "writing", file);
}

}  // namespace

std::string Field(const std::string& text) {
  std::string f = text.substr(0, kFieldLength);
  f.resize(kFieldLength, ' ');
  return f;
}

std::string FormatWinDate(int year, int month, int day, int hour, int minute) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%d %02d:%02d ", month, day, year, hour, minute);
  return Field(text);
}

void LoadHallOfFame(HallOfFame& hall) {
  hall = HallOfFame{};
  dos::TextReader reader;
  int rc = dos::OpenText(kListFile, reader);
  if (rc == dos::kFileNotFound) {
    SaveHallOfFame(hall);
    return;
  }
  // An existing list that cannot be opened is never replaced by a blank one.
  if (rc != 0) dos::RunTimeError(rc, "opening", kListFile);
  std::string line;
  for (HallOfFameEntry& e : hall) {
    for (std::string* field : {&e.Name, &e.Info, &e.WinDate}) {
      rc = dos::ReadLine(reader, line, kFieldLength);
      if (rc != 0) dos::RunTimeError(rc, "reading", kListFile);
      *field = Field(line);
    }
  }
  dos::Close(reader.file);
}

void ShiftDown(HallOfFame& hall) {
  for (size_t i = kEntries - 1; i >= 1; --i) hall[i] = hall[i - 1];
}

bool ReadWinner(HallOfFame& hall) {
  dos::TextReader reader;
  if (dos::OpenText(kTopFile, reader) != 0) {
    dos::ConsoleWriteLine("WINNERS.TOP not found!");
    return false;
  }
  // The score line is passed over, whatever it holds.
  std::string token, name, info;
  int rc = dos::ReadToken(reader, token);
  if (rc == 0) rc = dos::ReadLine(reader, name, kFieldLength);
  if (rc == 0) rc = dos::ReadLine(reader, info, kFieldLength);
  if (rc != 0) dos::RunTimeError(rc, "reading", kTopFile);
  dos::DateTime t;
  rc = dos::GetFileTime(kTopFile, t);
  if (rc != 0) dos::RunTimeError(rc, "reading", kTopFile);
  dos::Close(reader.file);
  hall[0].Name = Field(Plain(name));
  hall[0].Info = Field(Plain(info));
  hall[0].WinDate = FormatWinDate(t.year, t.month, t.day, t.hour, t.minute);
  return true;
}

void SaveHallOfFame(const HallOfFame& hall) {
  std::string bytes;
  for (const HallOfFameEntry& e : hall) {
    for (const std::string* field : {&e.Name, &e.Info, &e.WinDate}) bytes += Field(*field) + "\r\n";
  }
  Replace(kListFile, bytes);
}

void FillPlaceholders(std::string& text, const HallOfFame& hall) {
  static const char kMarks[] = "123456ABCDEFUVWXYZ";
  for (size_t k = 0; k < 18; ++k) {
    const HallOfFameEntry& e = hall[k % kEntries];
    const std::string& value = k < 6 ? e.Name : (k < 12 ? e.WinDate : e.Info);
    size_t at = text.find(std::string(kFieldLength, kMarks[k]));
    if (at != std::string::npos) text.replace(at, kFieldLength, Field(value));
  }
}

bool MakeBulletin(const HallOfFame& hall) {
  dos::File file;
  if (dos::Open(kTemplateFile, dos::Access::Read, file) != 0) {
    dos::ConsoleWriteLine("LAU.ANS not found!");
    return false;
  }
  // The template up to a Ctrl-Z; one byte more than the limit is enough to know it is too long.
  std::string text;
  char buffer[4096];
  bool ended = false;
  while (!ended && text.size() <= kMaxBulletin) {
    size_t got = 0;
    int rc = dos::Read(file, buffer, sizeof buffer, got);
    if (rc != 0) dos::RunTimeError(rc, "reading", kTemplateFile);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\x1a') {
        ended = true;
        break;
      }
      text += buffer[i];
    }
  }
  dos::Close(file);
  if (text.size() > kMaxBulletin) {
    dos::ConsoleWriteLine("LAU.ANS is longer than 5000 bytes!");
    return false;
  }
  FillPlaceholders(text, hall);
  Replace(kBulletinFile, text);
  return true;
}

int Run() {
  dos::ConsoleWriteLine("Hall Of Fame utility for Orbalon 3.0 - Hall of Fame and bulletin maker - Version 3.0");
  // One program at a time in the game directory (started by a link run, it works under the run's lock).
  dos::RunLock lock;
  int rc = dos::TakeRunLock(kLockFile, kLockWaitMilliseconds, lock);
  if (rc == dos::kAccessDenied) {
    dos::ConsoleWriteLine("Another run is still working in this directory: gave up after waiting 10 minutes.");
    return rc;
  }
  dos::Check(rc, "creating", kLockFile);
  dos::RemoveStaleTemporaries(".");
  HallOfFame hall;
  LoadHallOfFame(hall);
  const HallOfFame before = hall;
  ShiftDown(hall);
  if (!ReadWinner(hall)) return 1;
  // A winner already at the top with the same win date was entered by a start that was interrupted
  // before WINNERS.TOP was removed: the list stays, only the bulletin is made again.
  const HallOfFameEntry& newest = before[0];
  if (newest.Name == hall[0].Name && newest.Info == hall[0].Info && newest.WinDate == hall[0].WinDate)
    hall = before;
  else
    SaveHallOfFame(hall);
  if (!MakeBulletin(hall)) return 1;
  return 0;
}

}  // namespace lau
