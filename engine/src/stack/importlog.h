// The log of a card-stack import: lines that tell what the conversion met
// and could not convert, kept in the hcImportStat property afterwards.
#pragma once

#include <string>

// Appends one line, formatted as printf does, after a line feed when the
// log already holds something.
void ksimportlog(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
