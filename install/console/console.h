// The installer's console: the pipe-colour writer on the PC text screen and the line input.
//
// Rows 1 to 9 hold the title and never scroll; rows 10 to 25 are the scroll area. Every text shown goes
// through PipeWrite, which understands the colour codes |00 to |99:
//   |00..|15 foreground; |16..|31 background n - 16 (|24..|31 set the bright-background bit);
//   |32..|99 background (n - 16) mod 16.
#pragma once

#include <cstdint>
#include <string>

namespace console {

struct TextColourRecord {
  int foreground = 7;
  int background = 0;
};
// The current colours, kept from one call to the next for the whole run.
extern TextColourRecord TextColour;

// Takes the attribute at the cursor for ClearScreen. Once at start-up, after dos::StartScreen and before
// any output.
void InitScreen();

// Blanks the whole screen in the attribute that stood at the cursor when the program started (top bit
// cleared) and puts the cursor at column 1, row 1.
void ClearScreen();
// Puts the cursor at column 1..80, row 1..25.
void MoveCursor(int column, int row);
// Shows a text from the cursor on (see the header comment for the colour codes).
void PipeWrite(const std::string& text);
// PipeWrite of a printf-style formatted text.
void PipeWriteFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Moves rows 10..25 up one row and blanks row 25 in attribute 7; rows 1..9 stay.
void ScrollAreaUp();
// Blanks rows 10..25 in attribute 7; the cursor is not moved.
void ClearScrollArea();

// Lets the user edit one line of at most max_length characters (at most 78); buffer holds the text
// offered for editing and receives the result. Enter ends; Backspace; Ctrl-Y or Escape clear the field.
void EditLine(std::string& buffer, int max_length);
// Waits for one of the allowed letters (either case), echoes it as typed with a line end, and gives it
// in upper case.
char AskKey(const std::string& letters);
// Shows "[more]", waits for a key, erases the prompt; true when the key was Q or q.
bool PagePause();

}  // namespace console
