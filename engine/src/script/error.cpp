/*
 * Collects error entries as lines of text and remembers one source position for the list. add
 * takes no entries while KSerrorlock is nonzero or after copy froze the text; clear lifts the
 * freeze but not the lock.
 */
#include "error.h"

#include <cstdio>


KSError* KSperror = nullptr;
KSError* KSeerror = nullptr;
uint32_t KSerrorlock = 0;
KSObject* KSerrorobject = nullptr;

void KSError::add(uint16_t code, uint32_t line, uint32_t column, KSString token) {
    if (KSerrorlock != 0 || frozen) return;
    // The first entry with a nonzero line sets the position; later entries leave it alone.
    if (line != 0 && errorline == 0) {
        errorline = line;
        errorcolumn = column;
    }
    char head[48];
    int n = std::snprintf(head, sizeof head, "%u,%u,%u", unsigned(code), unsigned(line),
                          unsigned(column));
    if (!buffer.empty()) buffer.push_back('\n');
    buffer.append(head, size_t(n));
    if (token.length) {
        // A token is cut at its first linefeed, because each entry must stay on one line.
        uint32_t len = token.length;
        if (const void* lf = std::memchr(token.ptr, '\n', len))
            len = uint32_t((const char*)lf - token.ptr);
        buffer.push_back(',');
        buffer.append(token.ptr, len);
    }
}

void KSError::copy(KSString text, bool freeze) {
    buffer.assign(text.ptr ? text.ptr : "", text.length);
    frozen = freeze;
}

void KSError::clear() {
    buffer.clear();
    errorline = errorcolumn = 0;
    frozen = false;
    if (this == KSeerror) KSerrorobject = nullptr;
}

KSString KSError::getsvalue() const {
    uint32_t n = uint32_t(buffer.size());
    if (!frozen) n = uint32_t(std::strlen(buffer.c_str()));
    return KSString(buffer.data(), n);
}
