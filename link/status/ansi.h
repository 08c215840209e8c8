// An ANSI screen (BULLETIN.ANS) as the PC's 80-column text screen shows it: the bytes are drawn into a
// grid of character and attribute cells the way the console's ANSI driver draws them — colours, cursor
// moves, clearing, wrapping at the 80th column — so that the picture can be shown anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace status {

constexpr int kAnsiColumns = 80;
constexpr int kAnsiMaxRows = 500;  // a bulletin taller than this is cut

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // PC attribute: foreground bits 0-3, background bits 4-6, blink bit 7
};

struct AnsiPicture {
  std::vector<std::vector<Cell>> rows;  // each kAnsiColumns cells; as many rows as were drawn on
};

// Draws the bytes from a blank screen, cursor at the top left, attribute 7. A Ctrl-Z ends the text.
AnsiPicture RenderAnsi(const std::string& bytes);

// The PC's 16 colours as #rrggbb.
const char* PcColour(int index);

}  // namespace status
