#pragma once

#include <QString>

namespace znt {

// Prints one line to the console (standard output), followed by a line feed.
void printLine(const QString& line);

// Prints `text` to the console in pieces of at most 800 characters, one line each; a line
// terminator (line feed, carriage return, U+2028, U+2029) also ends a piece and is not
// printed, and an empty piece prints nothing.
void printWrapped(const QString& text);

} // namespace znt
