// The PC text screen and keyboard of the installer, mapped onto the host terminal.
//
// Screen memory is an 80 x 25 array of character and attribute bytes laid out as the PC's text screen
// (row r starts 160 * r bytes from the start; each cell is a character byte then an attribute byte).
// Code above this header writes into it directly and calls ScreenRefresh; the BIOS services below
// (scroll a window, place and read the cursor, read the cell at the cursor) refresh by themselves.
//
// Three ways to run:
//  - Terminal: standard input and output are terminals. The screen is drawn through the wide-character
//    curses library, only changed cells are redrawn, characters go through the code page 437 table.
//    Keys are read without echo and decoded into DOS keys. The terminal is given back as it was on
//    every way out (normal end, exit(), SIGINT, SIGTERM, SIGHUP).
//  - Line: standard input or output is not a terminal. Keys are the bytes of standard input (CR, LF
//    or CR LF is one Enter); the end of input calls the end-of-input hook. Text given to ScreenEcho is
//    written to standard output as plain text.
//  - Memory: nothing is drawn or echoed; keys come from PushKeys. For tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dos/screen/cp437.h"

namespace dos {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;

enum class ScreenMode { Auto, Terminal, Line, Memory };

// Starts the screen: Auto picks Terminal when standard input and output are both terminals, else Line.
// Screen memory starts blank in attribute 7 with the cursor at (0, 0). Calling it again restarts.
void StartScreen(ScreenMode mode = ScreenMode::Auto);
// Gives the terminal back (also done automatically at exit and on the signals above).
void StopScreen();
ScreenMode CurrentScreenMode();

// The 4000 bytes of screen memory.
uint8_t* ScreenMemory();
// Byte offset of row r (0..24) in screen memory: the BIOS row table.
int RowOffset(int row);
// Character and attribute of a cell (0-based column and row), for tests and the renderer.
uint8_t ScreenChar(int column, int row);
uint8_t ScreenAttr(int column, int row);
// A row's 80 characters as bytes (code page 437).
std::string ScreenRowText(int row);

// BIOS video services (0-based columns and rows).
// Scroll the window up by `lines` rows, blanking the rows that come in with `attribute`; lines 0 blanks
// the whole window.
void BiosScrollUp(int lines, uint8_t attribute, int top, int left, int bottom, int right);
void BiosSetCursor(int column, int row);
void BiosGetCursor(int& column, int& row);
// Character and attribute at the cursor.
void BiosReadCell(uint8_t& character, uint8_t& attribute);

// Brings the terminal up to date with screen memory and the cursor (only changed cells are drawn).
void ScreenRefresh();

// Line mode: the plain text of what is being shown from the cursor on (pipe codes already removed; BS,
// CR, LF and tab act as on the screen), given before the cursor is moved past it. Written to standard
// output; text shown after the cursor was placed elsewhere starts a new line. Ignored in other modes.
void ScreenEcho(const std::string& text);

// The next DOS key byte, without echo. A printable character is itself; Enter 13; Backspace or DEL 8;
// Escape alone 27; arrows, Home, End, PgUp, PgDn, Ins, Del, F1..F10 give 0 and then their scan code
// (72 80 75 77 71 79 73 81 82 83 59..68) on the next call. At the end of input the end-of-input hook
// is called; when it returns (or none is set), the program ends with exit code 0.
int ReadKey();
// Called once at the end of input (standard input closed, terminal hung up, Memory keys used up).
void SetEndOfInputHook(std::function<void()> hook);

// Memory mode: keys for ReadKey, as DOS key bytes.
void PushKeys(const std::string& keys);

}  // namespace dos
