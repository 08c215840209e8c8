// The reference for score combining: adding each entry of the update to the master list, one entry at
// a time, reading the whole list and writing it anew every time, step by step as the combining rules
// are written down. The tests and the benchmark compare the fast combining with it.
//
// It works on a "disk" with three operations (Load: false when the file is missing; Store; Remove):
// DosDisk is the current directory through the host layer, MemoryDisk a map of names to bytes, for
// running thousands of cases quickly. The text rules are those of the score files: a line ends at
// CR LF, a lone CR or a lone LF; Ctrl-Z ends the file; a score is read free-format (blanks and line
// ends skipped, the run of non-blank characters, the rest of its line passed over; nothing left reads
// as 0); Name and Info are whole lines cut to 17.
//
// The inputs are assumed to hold valid numbers (the refusal of bad score lines is tested on its own);
// gains outside -32768..32767 and totals outside the 32-bit range are passed over, as the fast
// combining does.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "link/scores/scores.h"

namespace scores::reference {

struct MemoryDisk {
  std::map<std::string, std::string> files;
  bool Load(const std::string& name, std::string& bytes) const {
    auto it = files.find(name);
    if (it == files.end()) return false;
    bytes = it->second;
    return true;
  }
  void Store(const std::string& name, const std::string& bytes) { files[name] = bytes; }
  void Remove(const std::string& name) { files.erase(name); }
};

struct DosDisk {
  bool Load(const std::string& name, std::string& bytes) const { return dos::ReadWholeFile(name, bytes) == 0; }
  void Store(const std::string& name, const std::string& bytes) {
    dos::File file;
    size_t put = 0;
    if (dos::Create(name, file) == 0) dos::Write(file, bytes.data(), bytes.size(), put);
  }
  void Remove(const std::string& name) { dos::Delete(name); }
};

// Reading a text file held in memory.
struct Text {
  std::string bytes;
  size_t pos = 0;
  explicit Text(std::string b) : bytes(std::move(b)) {
    size_t z = bytes.find('\x1a');
    if (z != std::string::npos) bytes.resize(z);
  }
  bool Eof() const { return pos >= bytes.size(); }
  bool AtLineEnd() const { return pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n'); }
  void SkipLineEnd() {
    if (pos < bytes.size() && bytes[pos] == '\r') {
      ++pos;
      if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    } else if (pos < bytes.size() && bytes[pos] == '\n') {
      ++pos;
    }
  }
  std::string Line(size_t max_length) {
    std::string line;
    while (!Eof() && !AtLineEnd()) line += bytes[pos++];
    SkipLineEnd();
    if (line.size() > max_length) line.resize(max_length);
    return line;
  }
  int64_t Number() {
    while (!Eof() && (bytes[pos] == ' ' || AtLineEnd())) ++pos;
    std::string token;
    while (!Eof() && bytes[pos] != ' ' && !AtLineEnd()) token += bytes[pos++];
    Line(0);
    return token.empty() ? 0 : std::stoll(token);
  }
  ScoreEntry Entry() {
    ScoreEntry e;
    e.Score = Number();
    e.Name = Line(kFieldLength);
    e.Info = Line(kFieldLength);
    return e;
  }
};

inline std::vector<ScoreEntry> ParseEntries(const std::string& bytes) {
  Text text(bytes);
  std::vector<ScoreEntry> entries;
  while (!text.Eof()) entries.push_back(text.Entry());
  return entries;
}

inline void WriteEntry(std::string& out, int64_t score, const std::string& name, const std::string& info) {
  out += std::to_string(score) + "\r\n" + name + "\r\n" + info + "\r\n";
}

// tops, when given, receives the contents of every WINNERS.TOP written.
template <typename Disk>
void AddScore(Disk& disk, const std::string& name, const std::string& info, int64_t gain, const ScoreSettings& s,
              std::vector<std::string>* tops) {
  // 1. The player's total and the carry.
  int64_t total = gain;
  int64_t carry = 0;
  // 2. No master list: create it with this one entry.
  std::string bytes;
  if (!disk.Load(s.WinnersFile, bytes)) {
    std::string out;
    WriteEntry(out, total, name, info);
    disk.Store(s.WinnersFile, out);
    return;
  }
  // 3. Read every entry; those of the same Name go into the total, the others are held.
  std::vector<ScoreEntry> held;
  const std::string key = NameKey(name);
  Text text(bytes);
  while (!text.Eof()) {
    ScoreEntry e = text.Entry();
    if (NameKey(e.Name) == key) {
      total += e.Score;
    } else {
      held.push_back(e);
    }
  }
  if (total < INT32_MIN || total > INT32_MAX) return;  // passed over, the list unchanged
  // 4. The winning test.
  std::string output = s.WinnersFile;
  if (total >= static_cast<int64_t>(s.WinningScore)) {
    disk.Remove(s.WinnersFile);
    output = s.TopFile;
    carry = total - s.WinningScore;
    total = s.WinningScore;
  }
  // 5. Write the output file.
  std::string out;
  size_t i = 0;
  while (i < held.size() && held[i].Score >= total) {
    if (held[i].Score > s.ScoreFloor) WriteEntry(out, held[i].Score, held[i].Name, held[i].Info);
    ++i;
  }
  if (total > s.ScoreFloor) WriteEntry(out, total, name, info);
  for (; i < held.size(); ++i) {
    if (held[i].Score > s.ScoreFloor) WriteEntry(out, held[i].Score, held[i].Name, held[i].Info);
  }
  // 6. Close it.
  disk.Store(output, out);
  if (output == s.TopFile && tops != nullptr) tops->push_back(out);
  // 7. The carry starts the new list.
  if (carry > 0) AddScore(disk, name, info, carry, s, tops);
}

template <typename Disk>
void CombineScores(Disk& disk, const ScoreSettings& s, std::vector<std::string>* tops) {
  std::string bytes;
  if (!disk.Load(s.UpdateFile, bytes)) return;
  for (const ScoreEntry& e : ParseEntries(bytes)) {
    if (e.Score < -32768 || e.Score > 32767) continue;
    AddScore(disk, e.Name, e.Info, e.Score, s, tops);
  }
}

}  // namespace scores::reference
