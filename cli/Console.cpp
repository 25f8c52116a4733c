/*
 * Writes UTF-8 text to a stream. On a Windows console it converts the text to wide characters for
 * WriteConsoleW; otherwise, or if that fails, the bytes are written as they are and flushed.
 */
#include "cli/Console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <vector>
#endif

void WriteText(std::FILE* stream, const std::string& utf8) {
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) && !utf8.empty()) {
    // Anything still buffered in the C stream is written before this text.
    std::fflush(stream);
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::vector<wchar_t> wide(std::size_t(count > 0 ? count : 0));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), count);
    DWORD written = 0;
    // An empty conversion or a failed console write falls through to the byte write below.
    if (count > 0 && WriteConsoleW(handle, wide.data(), DWORD(count), &written, nullptr)) return;
  }
#endif
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}
