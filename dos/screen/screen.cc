// The text screen and keyboard: screen memory, BIOS services, the curses renderer, key decoding,
// line mode, and giving the terminal back on every way out.
#include "dos/screen/screen.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <term.h>
#undef lines    // terminfo macros that clash with ordinary names
#undef columns
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>

namespace dos {
namespace {

struct ScreenState {
  ScreenMode mode = ScreenMode::Memory;
  uint8_t memory[kScreenBytes];
  int cursor_column = 0;
  int cursor_row = 0;
  std::deque<int> keys;  // decoded key bytes waiting to be read
  std::function<void()> end_of_input_hook;
  bool input_ended = false;
  // Line mode.
  bool last_was_cr = false;
  std::string echo_line;   // the current output line as it stands
  int echo_column = 0;
  int echo_row = 0;        // where the shown text ended on the screen
  std::string echo_shown;  // what of it has been written
  // Terminal mode.
  bool curses_active = false;
  SCREEN* curses_screen = nullptr;
  uint8_t shadow[kScreenBytes];  // what the terminal shows
  bool full_redraw = true;
  int pair_mode = 0;  // 16: 16 x 16 pairs; 8: 8 x 8 pairs with bold for bright; 0: no colour
  int drawn_columns = 0;
  int drawn_rows = 0;
  int view_top = 0;   // the first screen row and column the terminal shows, when it is smaller
  int view_left = 0;
};

ScreenState g_state;

// Saved terminal state for restoring from a signal handler (async-signal-safe pieces only).
struct termios g_saved_termios;
bool g_have_saved_termios = false;
char g_restore_sequence[256];
size_t g_restore_length = 0;
volatile sig_atomic_t g_restoring = 0;
bool g_handlers_installed = false;
bool g_line_mode_terminal = false;  // line mode on a terminal that cannot place the cursor
bool g_atexit_registered = false;

void ClearMemory() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    g_state.memory[i] = ' ';
    g_state.memory[i + 1] = 7;
  }
}

// ---------------------------------------------------------------------------------------------
// Line mode output.

void WriteOut(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed pipe: nothing more to show
    done += static_cast<size_t>(n);
  }
}

size_t TrimmedLength(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// Writes what of the current line has not been written yet. Text that was written and has since been
// overwritten is shown again on a new line. Text that was only erased is shown again when the line is
// done with (`final`), or else waited for, as typing usually replaces it.
void EchoFlush(bool final = false) {
  std::string& line = g_state.echo_line;
  size_t length = TrimmedLength(line);
  if (static_cast<size_t>(g_state.echo_column) > length) length = g_state.echo_column;
  if (length > line.size()) length = line.size();
  std::string target = line.substr(0, length);
  std::string& shown = g_state.echo_shown;
  if (target.compare(0, shown.size(), shown) == 0 && target.size() >= shown.size()) {
    WriteOut(Cp437ToUtf8(target.substr(shown.size())));
    shown = target;
  } else if (shown.compare(0, target.size(), target) == 0 && !final) {
    // Only erased so far: wait for what comes instead.
  } else {
    WriteOut("\n" + Cp437ToUtf8(target));
    shown = target;
  }
}

void EchoNewLine() {
  EchoFlush(true);
  WriteOut("\n");
  g_state.echo_line.clear();
  g_state.echo_shown.clear();
  g_state.echo_column = 0;
  if (g_state.echo_row < kScreenRows - 1) ++g_state.echo_row;
}

// The cursor was placed elsewhere since the last text: what follows starts a new line.
void EchoMoveTo(int column, int row) {
  if (column == g_state.echo_column && row == g_state.echo_row) return;
  EchoFlush(true);
  if (!g_state.echo_shown.empty()) WriteOut("\n");
  g_state.echo_line.clear();
  g_state.echo_shown.clear();
  g_state.echo_column = column;
  g_state.echo_row = row;
}

void EchoPut(char c) {
  if (g_state.echo_column >= kScreenColumns) EchoNewLine();
  std::string& line = g_state.echo_line;
  if (line.size() <= static_cast<size_t>(g_state.echo_column)) line.resize(g_state.echo_column + 1, ' ');
  line[g_state.echo_column++] = c;
}

void EchoEnd() {
  if (g_state.mode != ScreenMode::Line) return;
  EchoFlush(true);
  if (!g_state.echo_shown.empty()) WriteOut("\n");
  g_state.echo_line.clear();
  g_state.echo_shown.clear();
  g_state.echo_column = 0;
}

// ---------------------------------------------------------------------------------------------
// Terminal mode: colours and drawing.

const short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void SetUpColours() {
  g_state.pair_mode = 0;
  if (!has_colors() || std::getenv("NO_COLOR") != nullptr) return;
  start_color();
  if (COLORS >= 16 && COLOR_PAIRS >= 257) {
    for (int bg = 0; bg < 16; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(kPcToCurses[fg & 7] + (fg & 8)),
                  static_cast<short>(kPcToCurses[bg & 7] + (bg & 8)));
    g_state.pair_mode = 16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg) {
        int pair = bg * 8 + fg;
        if (pair == 0) continue;  // pair 0 is the terminal's own white on black
        init_pair(static_cast<short>(pair), kPcToCurses[fg], kPcToCurses[bg]);
      }
    g_state.pair_mode = 8;
  }
}

void CellRendition(uint8_t attribute, attr_t& attrs, short& pair) {
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x0F;  // bit 7 is a bright background
  attrs = A_NORMAL;
  pair = 0;
  if (g_state.pair_mode == 16) {
    pair = static_cast<short>(1 + bg * 16 + fg);
  } else if (g_state.pair_mode == 8) {
    pair = static_cast<short>((bg & 7) * 8 + (fg & 7));
    if (fg & 8) attrs |= A_BOLD;
    if (pair == 0 && fg == 0) attrs |= A_DIM;
  } else {
    // Monochrome: bright text as bold, a coloured background as reverse video.
    if (fg & 8) attrs |= A_BOLD;
    if ((bg & 7) != 0) attrs |= A_REVERSE;
  }
}

// The first of `total` rows (or columns) to show in `shown` of them: the cursor's must be among them, and
// the view starts as near the top (left) as that allows. A terminal of 24 rows shows rows 1 to 24 while
// the cursor is above row 25, and rows 2 to 25 while it is on row 25.
int ViewStart(int cursor, int shown, int total) {
  if (shown >= total) return 0;
  int start = cursor - shown + 1;
  if (start < 0) start = 0;
  if (start > total - shown) start = total - shown;
  return start;
}

void DrawCell(int column, int row) {
  int offset = row * kScreenColumns * 2 + column * 2;
  uint8_t c = g_state.memory[offset];
  uint8_t a = g_state.memory[offset + 1];
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(c)), 0};
  attr_t attrs;
  short pair;
  CellRendition(a, attrs, pair);
  cchar_t cell;
  setcchar(&cell, text, attrs, pair, nullptr);
  mvadd_wch(row - g_state.view_top, column - g_state.view_left, &cell);
}

void Render() {
  if (!g_state.curses_active) return;
  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  int columns = COLS < kScreenColumns ? COLS : kScreenColumns;
  if (rows <= 0 || columns <= 0) return;
  int top = ViewStart(g_state.cursor_row, rows, kScreenRows);
  int left = ViewStart(g_state.cursor_column, columns, kScreenColumns);
  if (rows != g_state.drawn_rows || columns != g_state.drawn_columns || top != g_state.view_top ||
      left != g_state.view_left) {
    g_state.full_redraw = true;
    g_state.drawn_rows = rows;
    g_state.drawn_columns = columns;
    g_state.view_top = top;
    g_state.view_left = left;
  }
  if (g_state.full_redraw) erase();
  for (int row = top; row < top + rows; ++row) {
    for (int column = left; column < left + columns; ++column) {
      // The bottom right cell of the terminal is drawn last-cell-safe by curses; skip nothing.
      int offset = row * kScreenColumns * 2 + column * 2;
      if (!g_state.full_redraw && g_state.shadow[offset] == g_state.memory[offset] &&
          g_state.shadow[offset + 1] == g_state.memory[offset + 1])
        continue;
      DrawCell(column, row);
      g_state.shadow[offset] = g_state.memory[offset];
      g_state.shadow[offset + 1] = g_state.memory[offset + 1];
    }
  }
  g_state.full_redraw = false;
  int cr = g_state.cursor_row - top;
  int cc = g_state.cursor_column - left;
  if (cr >= 0 && cr < rows && cc >= 0 && cc < columns) move(cr, cc);
  refresh();
}

// ---------------------------------------------------------------------------------------------
// Giving the terminal back.

void RestoreFromSignal(int sig) {
  if (!g_restoring) {
    g_restoring = 1;
    if (g_restore_length > 0) {
      ssize_t ignored = ::write(1, g_restore_sequence, g_restore_length);
      (void)ignored;
    }
    if (g_have_saved_termios) tcsetattr(0, TCSANOW, &g_saved_termios);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void AppendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(value);
  if (g_restore_length + n >= sizeof(g_restore_sequence)) return;
  std::memcpy(g_restore_sequence + g_restore_length, value, n);
  g_restore_length += n;
}

// Leaving the full screen brings back the terminal's own screen; what the scroll area shows from row 10
// down to the cursor (the last words of the program) is written there as plain text. A program that
// ends with the cursor still above row 10 (a message at start-up, before any title was shown) leaves
// what stands from row 1 down to the cursor.
void WriteLastWords() {
  int first = -1;
  int last = -1;
  const int top = g_state.cursor_row < 9 ? 0 : 9;
  for (int row = top; row <= g_state.cursor_row && row < kScreenRows; ++row) {
    if (TrimmedLength(ScreenRowText(row)) == 0) continue;
    if (first < 0) first = row;
    last = row;
  }
  if (first < 0) return;
  std::string text;
  for (int row = first; row <= last; ++row) {
    std::string line = ScreenRowText(row);
    line.resize(TrimmedLength(line));
    text += Cp437ToUtf8(line) + "\n";
  }
  WriteOut(text);
}

void StopTerminal() {
  if (!g_state.curses_active) return;
  g_state.curses_active = false;
  endwin();
  if (g_state.curses_screen != nullptr) {
    delscreen(g_state.curses_screen);
    g_state.curses_screen = nullptr;
  }
  if (g_have_saved_termios) tcsetattr(0, TCSANOW, &g_saved_termios);
  g_restore_length = 0;
  WriteLastWords();
}

// Line mode on a terminal (one without cursor movement): the program shows what is typed, as it does on
// the screen, so the terminal's own echo and line editing are off while it runs; Ctrl-C still works.
void StartLineTerminal() {
  g_have_saved_termios = tcgetattr(0, &g_saved_termios) == 0;
  if (!g_have_saved_termios) return;
  struct termios raw = g_saved_termios;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_line_mode_terminal = tcsetattr(0, TCSANOW, &raw) == 0;
}

void StopLineTerminal() {
  if (!g_line_mode_terminal) return;
  g_line_mode_terminal = false;
  tcsetattr(0, TCSANOW, &g_saved_termios);
}

void AtExit() {
  EchoEnd();
  StopTerminal();
  StopLineTerminal();
}

void InstallHandlers() {
  if (!g_atexit_registered) {
    std::atexit(AtExit);
    g_atexit_registered = true;
  }
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RestoreFromSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup and the like
    sigaction(sig, &action, nullptr);
  }
}

void EnsureUtf8Locale() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

bool StartTerminal() {
  EnsureUtf8Locale();
  g_have_saved_termios = tcgetattr(0, &g_saved_termios) == 0;
  set_escdelay(100);
  g_state.curses_screen = newterm(nullptr, stdout, stdin);
  if (g_state.curses_screen == nullptr) return false;
  set_term(g_state.curses_screen);
  // A terminal that cannot place the cursor (TERM=dumb, a printing terminal) cannot show the screen:
  // the installer then runs in line mode there.
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(g_state.curses_screen);
    g_state.curses_screen = nullptr;
    if (g_have_saved_termios) tcsetattr(0, TCSANOW, &g_saved_termios);
    return false;
  }
  g_state.curses_active = true;
  // What a signal handler writes to give the screen back: leave the alternate screen, normal
  // attributes, cursor visible.
  g_restore_length = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  AppendCapability("rmcup");
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  curs_set(1);
  SetUpColours();
  g_state.full_redraw = true;
  g_state.drawn_rows = g_state.drawn_columns = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Keys.

void EndOfInput() {
  if (!g_state.input_ended) {
    g_state.input_ended = true;
    if (g_state.end_of_input_hook) {
      auto hook = g_state.end_of_input_hook;
      hook();
    }
  }
  std::exit(0);
}

void PushScan(int scan) {
  g_state.keys.push_back(0);
  g_state.keys.push_back(scan);
}

// Reads terminal keys until at least one DOS key byte is queued.
void ReadTerminalKey() {
  while (g_state.keys.empty()) {
    wint_t ch = 0;
    int kind = get_wch(&ch);
    if (kind == ERR) {
      // Hang-up or a closed terminal: treat as the end of input.
      if (errno == EINTR) continue;
      EndOfInput();
    }
    if (kind == KEY_CODE_YES) {
      switch (ch) {
        case KEY_UP: PushScan(72); break;
        case KEY_DOWN: PushScan(80); break;
        case KEY_LEFT: PushScan(75); break;
        case KEY_RIGHT: PushScan(77); break;
        case KEY_HOME: PushScan(71); break;
        case KEY_END: PushScan(79); break;
        case KEY_PPAGE: PushScan(73); break;
        case KEY_NPAGE: PushScan(81); break;
        case KEY_IC: PushScan(82); break;
        case KEY_DC: PushScan(83); break;
        case KEY_BACKSPACE: g_state.keys.push_back(8); break;
        case KEY_ENTER: g_state.keys.push_back(13); break;
        case KEY_RESIZE:
          g_state.full_redraw = true;
          Render();
          break;
        default:
          if (ch >= KEY_F(1) && ch <= KEY_F(10)) PushScan(59 + static_cast<int>(ch - KEY_F(1)));
          break;  // other keys mean nothing here
      }
      continue;
    }
    if (ch == 10 || ch == 13) g_state.keys.push_back(13);
    else if (ch == 127 || ch == 8) g_state.keys.push_back(8);
    else if (ch < 0x80) g_state.keys.push_back(static_cast<int>(ch));
    else {
      uint8_t c = UnicodeToCp437(static_cast<char32_t>(ch));
      if (c != 0) g_state.keys.push_back(c);
    }
  }
}

void ReadLineModeKey() {
  while (g_state.keys.empty()) {
    unsigned char byte;
    ssize_t n = ::read(0, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) EndOfInput();
    if (byte == '\n' && g_state.last_was_cr) {
      g_state.last_was_cr = false;
      continue;  // CR LF is one Enter
    }
    g_state.last_was_cr = byte == '\r';
    if (byte == '\r' || byte == '\n') g_state.keys.push_back(13);
    else if (byte == 127) g_state.keys.push_back(8);
    else g_state.keys.push_back(byte);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void StartScreen(ScreenMode mode) {
  StopTerminal();
  StopLineTerminal();
  if (mode == ScreenMode::Auto)
    mode = (isatty(0) && isatty(1)) ? ScreenMode::Terminal : ScreenMode::Line;
  g_state.keys.clear();
  g_state.input_ended = false;
  g_state.last_was_cr = false;
  g_state.echo_line.clear();
  g_state.echo_shown.clear();
  g_state.echo_column = 0;
  g_state.echo_row = 0;
  g_state.cursor_column = g_state.cursor_row = 0;
  ClearMemory();
  std::memset(g_state.shadow, 0, sizeof g_state.shadow);
  g_state.mode = mode;
  InstallHandlers();
  if (mode == ScreenMode::Terminal) {
    if (StartTerminal()) {
      Render();
    } else {
      g_state.mode = ScreenMode::Line;
      StartLineTerminal();
    }
  }
}

void StopScreen() {
  EchoEnd();
  StopTerminal();
  StopLineTerminal();
}

ScreenMode CurrentScreenMode() { return g_state.mode; }

uint8_t* ScreenMemory() { return g_state.memory; }

int RowOffset(int row) { return row * kScreenColumns * 2; }

uint8_t ScreenChar(int column, int row) { return g_state.memory[RowOffset(row) + column * 2]; }
uint8_t ScreenAttr(int column, int row) { return g_state.memory[RowOffset(row) + column * 2 + 1]; }

std::string ScreenRowText(int row) {
  std::string text(kScreenColumns, ' ');
  for (int column = 0; column < kScreenColumns; ++column) text[column] = static_cast<char>(ScreenChar(column, row));
  return text;
}

void BiosScrollUp(int lines, uint8_t attribute, int top, int left, int bottom, int right) {
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom >= kScreenRows) bottom = kScreenRows - 1;
  if (right >= kScreenColumns) right = kScreenColumns - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  int width = (right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row) {
    uint8_t* dest = g_state.memory + RowOffset(row) + left * 2;
    if (row + lines <= bottom) {
      std::memmove(dest, g_state.memory + RowOffset(row + lines) + left * 2, width);
    } else {
      for (int i = 0; i < width; i += 2) {
        dest[i] = ' ';
        dest[i + 1] = attribute;
      }
    }
  }
  Render();
}

void BiosSetCursor(int column, int row) {
  if (column < 0) column = 0;
  if (row < 0) row = 0;
  if (column >= kScreenColumns) column = kScreenColumns - 1;
  if (row >= kScreenRows) row = kScreenRows - 1;
  g_state.cursor_column = column;
  g_state.cursor_row = row;
  Render();
}

void BiosGetCursor(int& column, int& row) {
  column = g_state.cursor_column;
  row = g_state.cursor_row;
}

void BiosReadCell(uint8_t& character, uint8_t& attribute) {
  character = ScreenChar(g_state.cursor_column, g_state.cursor_row);
  attribute = ScreenAttr(g_state.cursor_column, g_state.cursor_row);
}

void ScreenRefresh() { Render(); }

void ScreenEcho(const std::string& text) {
  if (g_state.mode != ScreenMode::Line) return;
  EchoMoveTo(g_state.cursor_column, g_state.cursor_row);
  for (char c : text) {
    switch (c) {
      case '\n': EchoNewLine(); break;
      case '\r': g_state.echo_column = 0; break;
      case '\b':
        if (g_state.echo_column > 0) --g_state.echo_column;
        break;
      case '\t':
        if (g_state.echo_column >= kScreenColumns) EchoNewLine();
        for (int i = 0; i < 8 && g_state.echo_column < kScreenColumns; ++i) EchoPut(' ');
        break;
      default: EchoPut(c); break;
    }
  }
  if (g_state.echo_column >= kScreenColumns) EchoNewLine();
}

int ReadKey() {
  if (g_state.keys.empty()) {
    switch (g_state.mode) {
      case ScreenMode::Terminal:
        Render();
        ReadTerminalKey();
        break;
      case ScreenMode::Line:
        EchoFlush();
        ReadLineModeKey();
        break;
      default:
        EndOfInput();
    }
  }
  int key = g_state.keys.front();
  g_state.keys.pop_front();
  return key;
}

void SetEndOfInputHook(std::function<void()> hook) { g_state.end_of_input_hook = std::move(hook); }

void PushKeys(const std::string& keys) {
  for (unsigned char c : keys) g_state.keys.push_back(c);
}

}  // namespace dos
