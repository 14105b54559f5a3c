/*
 * Appends one formatted line to the import log, cut at 255 characters by its fixed buffer.
 */
#include "importlog.h"

#include <cstdarg>
#include <cstdio>

void ksimportlog(std::string& log, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (!log.empty()) log.push_back('\n');
    log += line;
}
