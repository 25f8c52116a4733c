// Text to standard output and error: UTF-8 bytes to a pipe or a file, as a
// script expects; on a Windows console, the same text in the console's own
// characters (its code page is an OEM one, in which UTF-8 shows as garbage).
#pragma once

#include <cstdio>
#include <string>

void WriteText(std::FILE* stream, const std::string& utf8);
