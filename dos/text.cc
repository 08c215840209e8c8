// Text files as the DOS run time reads them.
#include <string>

#include "dos/dos.h"

namespace dos {

namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kChunk = 8192;

// Makes at least one unread byte available; false at the end (or after a read error or a Ctrl-Z).
bool Fill(TextReader& r) {
  if (r.pos < r.buffer.size()) return true;
  if (r.at_end) return false;
  r.buffer.resize(kChunk);
  size_t got = 0;
  int rc = r.file.IsOpen() ? Read(r.file, r.buffer.data(), kChunk, got) : kInvalidHandle;
  r.buffer.resize(got);
  r.pos = 0;
  if (rc != kOk && r.error == 0) r.error = rc;
  if (got == 0) {
    r.at_end = true;
    return false;
  }
  return true;
}

// The next byte without taking it; -1 at the end. A Ctrl-Z is the end.
int Peek(TextReader& r) {
  if (!Fill(r)) return -1;
  char c = r.buffer[r.pos];
  if (c == kCtrlZ) {
    r.at_end = true;
    r.buffer.clear();
    r.pos = 0;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

// Takes the line end at the reader's position (CR LF, CR or LF), if there is one.
void SkipLineEnd(TextReader& r) {
  int c = Peek(r);
  if (c == '\r') {
    ++r.pos;
    if (Peek(r) == '\n') ++r.pos;
  } else if (c == '\n') {
    ++r.pos;
  }
}

void SkipRestOfLine(TextReader& r) {
  for (;;) {
    int c = Peek(r);
    if (c < 0) return;
    if (c == '\r' || c == '\n') {
      SkipLineEnd(r);
      return;
    }
    ++r.pos;
  }
}

}  // namespace

int OpenText(const std::string& dos_path, TextReader& reader) {
  reader.buffer.clear();
  reader.pos = 0;
  reader.at_end = false;
  reader.error = 0;
  return Open(dos_path, Access::Read, reader.file);
}

// A read error that no ReadLine or ReadToken has reported yet is not the end of the file: the loop that
// asks goes on to the read that reports it, instead of taking the lines so far for the whole file.
bool Eof(TextReader& reader) { return Peek(reader) < 0 && reader.error == 0; }

int PeekChar(TextReader& reader) { return Peek(reader); }

int GetChar(TextReader& reader) {
  int c = Peek(reader);
  if (c >= 0) ++reader.pos;
  return c;
}

int TakeReadError(TextReader& reader) {
  int rc = reader.error;
  reader.error = 0;
  return rc;
}

int ReadLine(TextReader& reader, std::string& line, size_t max_length) {
  line.clear();
  for (;;) {
    int c = Peek(reader);
    if (c < 0) break;
    if (c == '\r' || c == '\n') {
      SkipLineEnd(reader);
      break;
    }
    if (line.size() >= max_length) {
      SkipRestOfLine(reader);
      break;
    }
    line += static_cast<char>(c);
    ++reader.pos;
  }
  int rc = reader.error;
  reader.error = 0;
  return rc;
}

int ReadToken(TextReader& reader, std::string& token) {
  token.clear();
  for (;;) {
    int c = Peek(reader);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      ++reader.pos;
    else
      break;
  }
  for (;;) {
    int c = Peek(reader);
    if (c < 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
    token += static_cast<char>(c);
    ++reader.pos;
  }
  SkipRestOfLine(reader);
  int rc = reader.error;
  reader.error = 0;
  return rc;
}

}  // namespace dos
