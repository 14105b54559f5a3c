// The filter table of the file dialogs: type lists split into descriptions,
// extensions and types, whether a filter shows a file, and the dialog
// program's form of a filter.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"

namespace {

// The item that matches everything.
const char* const kEverything = "*";

bool iseverything(KSString item) { return item.length == 1 && item.ptr[0] == '*'; }

bool hasitem(const KSDelimitedList& list, KSString item) {
    for (uint32_t i = 0; i < list.count; i++)
        if (list.items[i] == item) return true;
    return false;
}

bool haseverything(const KSDelimitedList& list) {
    for (uint32_t i = 0; i < list.count; i++)
        if (iseverything(list.items[i])) return true;
    return false;
}

void everything(KSDelimitedList& list) {
    list.items.assign(1, KSString(kEverything, 1));
    list.count = 1;
}

}  // namespace

void ksdelimitedlist(KSDelimitedList& list, const char* text, uint32_t length, char delimiter, bool quotes) {
    list.items.clear();
    list.count = 0;
    // Where the fields end: at each delimiter outside quotes, and at the end
    // of a text that does not end with one.
    std::vector<uint32_t> ends;
    bool inquotes = false;
    for (uint32_t i = 0; i <= length; i++) {
        if (i < length && quotes && text[i] == '"') {
            inquotes = !inquotes;
            continue;
        }
        if (i < length ? (text[i] == delimiter && !inquotes) : (length == 0 || text[length - 1] != delimiter))
            ends.push_back(i);
    }
    if (ends.empty()) {
        list.items.emplace_back(text, length);
        list.count = 1;
        return;
    }
    uint32_t start = 0;
    for (uint32_t end : ends) {
        KSString item(text + start, end - start);
        if (quotes && item.length && item.ptr[0] == '"') {
            // The quotes around the item go; a lone quote leaves nothing.
            item = item.length >= 2 ? KSString(item.ptr + 1, item.length - 2) : KSString(item.ptr, 0);
        }
        list.items.push_back(item);
        start = end + 1;
    }
    list.count = uint32_t(list.items.size());
}

std::vector<KSFileFilter> ksfilefilters(const KSString* types, uint32_t count) {
    std::vector<KSFileFilter> table;
    for (uint32_t i = 0; i < count; i++) {
        KSDelimitedList fields;
        ksdelimitedlist(fields, types[i].ptr, types[i].length, '|', false);
        KSFileFilter f;
        f.description = fields.items[0];
        if (fields.count == 1) {
            everything(f.extensions);
            everything(f.types);
        } else {
            ksdelimitedlist(f.extensions, fields.items[1].ptr, fields.items[1].length, ',', false);
            if (fields.count >= 3) ksdelimitedlist(f.types, fields.items[2].ptr, fields.items[2].length, ',', false);
        }
        table.push_back(std::move(f));
    }
    return table;
}

std::vector<KSFileFilter> ksfilefilterswithtypes(KSString codes, std::string& storage) {
    std::vector<KSFileFilter> table;
    storage.clear();
    if (codes.length < 4) return table;
    for (uint32_t i = 0; i + 4 <= codes.length; i += 4) {
        if (i) storage.push_back(',');
        storage.append(codes.ptr + i, 4);
    }
    KSFileFilter f;
    ksdelimitedlist(f.types, storage.data(), uint32_t(storage.size()), ',', false);
    table.push_back(std::move(f));
    return table;
}

bool ksfiltermatches(const KSFileFilter& filter, std::string_view name, std::string_view type) {
    // By types alone: the files here have none to compare.
    if (filter.extensions.count == 0) return true;
    if (haseverything(filter.extensions) || haseverything(filter.types)) return true;
    if (type.size() == 4 && hasitem(filter.types, KSString(type))) return true;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
    KSString extension(name.substr(dot + 1));
    for (uint32_t i = 0; i < filter.extensions.count; i++) {
        KSString item = filter.extensions.items[i];
        if (item.length == extension.length && item.equalsnocase(extension)) return true;
    }
    return false;
}

std::string ksfilterpatterns(const KSFileFilter& filter) {
    if (filter.extensions.count == 0 || haseverything(filter.extensions) || haseverything(filter.types))
        return "*";
    std::string patterns;
    for (uint32_t i = 0; i < filter.extensions.count; i++) {
        KSString item = filter.extensions.items[i];
        if (item.length == 0) continue;
        if (!patterns.empty()) patterns.push_back(' ');
        patterns += "*.";
        for (char c : item.view()) {
            unsigned char u = static_cast<unsigned char>(c);
            if (std::isalpha(u) && u < 0x80) {
                // Letters either way: the extension is compared ignoring case.
                patterns.push_back('[');
                patterns.push_back(char(std::tolower(u)));
                patterns.push_back(char(std::toupper(u)));
                patterns.push_back(']');
            } else if (c == '*' || c == '?' || c == '[') {
                // Taken as itself, not as a wildcard.
                patterns.push_back('[');
                patterns.push_back(c);
                patterns.push_back(']');
            } else if (c == ' ') {
                // The program splits its patterns at blanks.
                patterns.push_back('?');
            } else {
                patterns.push_back(c);
            }
        }
    }
    // Only empty extensions: a filter that shows no file at all.
    return patterns;
}
