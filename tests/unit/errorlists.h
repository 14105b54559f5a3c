// The engine's two error lists as the tests read them.
#pragma once

#include <string>

#include "script/error.h"

// Lists of the test's own in place of the engine's parse-error and
// execution-error lists while it lives; the lists before come back after.
struct ErrorLists {
    KSError perror, eerror;
    KSError* oldperror = KSperror;
    KSError* oldeerror = KSeerror;
    ErrorLists() {
        KSperror = &perror;
        KSeerror = &eerror;
    }
    ~ErrorLists() {
        KSperror = oldperror;
        KSeerror = oldeerror;
    }
    ErrorLists(const ErrorLists&) = delete;
    ErrorLists& operator=(const ErrorLists&) = delete;
};

// Whether the list holds an error of that code ("code,line,column[,token]"
// lines); with a token, the first line of that code must end with it.
inline bool hascode(const KSError& e, int code, const char* token = nullptr) {
    std::string lines = "\n" + e.getsvalue().str();
    size_t at = lines.find("\n" + std::to_string(code) + ",");
    if (at == std::string::npos) return false;
    if (!token) return true;
    size_t end = lines.find('\n', at + 1);
    std::string line = lines.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    std::string tail = std::string(",") + token;
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}
