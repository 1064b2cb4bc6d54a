#pragma once

#include <string>

namespace rk {

// The console face's lines: UTF-8 text and the platform's line end, flushed at once.
// Ordinary lines go to standard output; "Error: " lines and failure lines that are printed
// even in quiet mode go to standard error, so scripts can keep them apart.
// Each is one line on the terminal: control characters in `text` (a line break or an escape
// sequence inside a file name) are shown escaped, as EscapeControlCharacters gives them.
void PrintLine(const std::string& text);
void PrintErrorLine(const std::string& text);

// `text` with every control character written out: "\n", "\r", "\t", others as "\x1b";
// all other bytes, UTF-8 included, unchanged.
std::string EscapeControlCharacters(const std::string& text);

// Waits for one key when standard input is a terminal; returns at once otherwise (a pipe or a
// file never holds a run open).
void WaitForKey();

}  // namespace rk
