#pragma once

#include <string>

namespace rk {

// The console face's lines: UTF-8 text and the platform's line end, flushed at once.
// Ordinary lines go to standard output; "Error: " lines and failure lines that are printed
// even in quiet mode go to standard error, so scripts can keep them apart.
void PrintLine(const std::string& text);
void PrintErrorLine(const std::string& text);

// Waits for one key when standard input is a terminal; returns at once otherwise (a pipe or a
// file never holds a run open).
void WaitForKey();

}  // namespace rk
