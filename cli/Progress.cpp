/*
 * Keeps one terminal line per unit and rewrites it in place with ANSI cursor moves, so parallel
 * units do not interleave. StderrTerminalWidth gives the width of a terminal on standard error, or
 * 0 when it is not one, and a width of 0 makes Update return plain lines.
 */
#include "cli/Progress.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

ProgressBoard::ProgressBoard(std::size_t units, int width) : units_(units), width_(width) {}

std::string ProgressBoard::Update(std::size_t unit, const QString& text) {
  // An index outside the board is also written as a plain line.
  if (width_ <= 0 || unit >= units_) return (text + "\n").toStdString();
  std::string out;
  if (!drawn_) {
    // The first draw reserves one blank line per unit and leaves the cursor below them.
    out.append(units_, '\n');
    drawn_ = true;
  }
  // A line wider than the terminal would wrap and throw the count of lines off.
  const QString shown = text.left(width_ - 1);
  // Example: with three units, unit 0 goes up three lines to the first reserved line, is cleared
  // and rewritten, then the cursor goes back down three lines.
  const std::string up = std::to_string(units_ - unit);
  out += "\x1b[" + up + "A\r\x1b[2K" + shown.toStdString() + "\x1b[" + up + "B\r";
  return out;
}

int StderrTerminalWidth() {
#ifdef _WIN32
  if (!_isatty(_fileno(stderr))) return 0;
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Cursor movements need the console's escape sequences (Windows 10 on).
  if (!GetConsoleMode(console, &mode) ||
      !SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  // A terminal whose size cannot be read is taken as 80 columns wide.
  if (!GetConsoleScreenBufferInfo(console, &info)) return 80;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  if (!isatty(fileno(stderr))) return 0;
  const char* term = std::getenv("TERM");
  if (!term || std::string_view(term) == "dumb") return 0;
  winsize size{};
  if (ioctl(fileno(stderr), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
#endif
}
