// The clipboard and drags on the screen device: the engine's transfer
// stores published to the display's selections, and what other programs
// offer read back in the engine's forms.
//
// Transfer types travel as targets: text (the engine's 8-bit text or
// UTF-16) as UTF-8 under UTF8_STRING and text/plain;charset=utf-8 and as
// Latin-1 under STRING; styled text as the field export's bytes, unchanged,
// as HTML under text/html (UTF-8) and as RTF under text/rtf and
// application/rtf; images as PNG; files as a list of file URLs. Copied
// objects, which no other program reads, still take the clipboard, so that
// another program's copy is seen to replace them.
#include <cstring>
#include <string>
#include <string_view>

#include "object/transfer.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "script/textconvert.h"
#include "script/utf8text.h"

namespace {

const char* const UTF8_STRING = "UTF8_STRING";
const char* const TEXT_PLAIN_UTF8 = "text/plain;charset=utf-8";
const char* const LATIN1_STRING = "STRING";
const char* const STYLED = "application/x-wintermoot-styled";
const char* const HTML = "text/html";
const char* const RTF = "text/rtf";
const char* const RTF_APPLICATION = "application/rtf";
const char* const OBJECTS = "application/x-wintermoot-objects";
const char* const PNG = "image/png";
const char* const URI_LIST = "text/uri-list";

// The targets a text may come as, best first; plain text/plain is taken
// as UTF-8.
const char* const textreadorder[] = {UTF8_STRING, TEXT_PLAIN_UTF8, "text/plain", LATIN1_STRING};
const char* const rtfreadorder[] = {RTF, RTF_APPLICATION};

// Offers being put together for a source until settransferdata hands them
// to the display: index 0 the clipboard, 1 the drag.
KSHostOffers pending[2];
// What the engine's drag offers other windows.
KSHostOffers dragoffers;
bool dragdata = false;

KSHostOffers& pendingof(uint32_t source) { return pending[source == TRANSFER_DRAG ? 1 : 0]; }

void offer(KSHostOffers& offers, const char* target, std::string data) {
    for (auto& o : offers)
        if (o.first == target) {
            o.second = std::move(data);
            return;
        }
    offers.emplace_back(target, std::move(data));
}

// Latin-1 of UTF-8 text: characters above U+00FF become "?".
std::string latin1of(std::string_view utf8) {
    std::string units = ksutf8toutf16string(utf8);
    std::string out;
    out.reserve(units.size() / 2);
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        uint16_t u;
        std::memcpy(&u, units.data() + i, 2);
        out += u > 0xFF ? '?' : char(u);
    }
    return out;
}

std::string utf8oflatin1(std::string_view latin1) {
    std::string units(latin1.size() * 2, '\0');
    for (size_t i = 0; i < latin1.size(); i++) {
        uint16_t u = uint8_t(latin1[i]);
        std::memcpy(units.data() + 2 * i, &u, 2);
    }
    return ksutf16toutf8string(units);
}

// Another program's HTML as the engine's: UTF-8 (UTF-16 after its
// byte-order mark; Latin-1 when it is no UTF-8), each character the
// engine's set has as that character, the others as character numbers,
// which the HTML reader keeps in Unicode runs.
std::string enginehtmlof(std::string_view data) {
    std::string utf8;
    if (data.size() >= 2 && (data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF")) {
        bool little = data[0] == '\xFF';
        std::string units;
        for (size_t i = 2; i + 1 < data.size(); i += 2) {
            uint16_t u = little ? uint16_t(uint8_t(data[i]) | uint8_t(data[i + 1]) << 8)
                                : uint16_t(uint8_t(data[i]) << 8 | uint8_t(data[i + 1]));
            units.append(reinterpret_cast<const char*>(&u), 2);
        }
        utf8 = ksutf16toutf8string(units);
    } else {
        if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
        utf8 = ksisutf8(data) ? std::string(data) : utf8oflatin1(data);
    }
    std::string units = ksutf8toutf16string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        uint16_t u;
        std::memcpy(&u, units.data() + i, 2);
        uint32_t code = u;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < units.size()) {
            uint16_t low;
            std::memcpy(&low, units.data() + i + 2, 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        char c;
        if (code < 128) out += char(code);
        else if (ksenginechar(code, c)) out += c;
        else out += "&#" + std::to_string(code) + ";";
    }
    return out;
}

// Text from another program: a UTF-8 byte-order mark dropped, CR LF and
// lone CR made LF.
std::string normalizetext(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') i++;
    }
    return out;
}

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// file:// URLs of the engine's paths (one a line), CR LF between them.
std::string urilistof(std::string_view paths) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    while (!paths.empty()) {
        size_t nl = paths.find('\n');
        std::string_view line = paths.substr(0, nl);
        paths.remove_prefix(nl == std::string_view::npos ? paths.size() : nl + 1);
        std::string path;
        if (line.empty() || !KSOS::encodepath(line, path)) continue;
        if (!out.empty()) out += "\r\n";
        out += "file://";
        for (unsigned char c : path) {
            if (unreserved(c)) {
                out += char(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out;
}

int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The paths of a URI list, one a line: comments, other schemes, other
// hosts and lines with a bad escape are skipped.
std::string pathsofurilist(std::string_view list) {
    std::string out;
    while (!list.empty()) {
        size_t nl = list.find('\n');
        std::string_view line = list.substr(0, nl);
        list.remove_prefix(nl == std::string_view::npos ? list.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 7) != "file://") continue;
        line.remove_prefix(7);
        size_t slash = line.find('/');
        if (slash == std::string_view::npos) continue;
        std::string_view host = line.substr(0, slash);
        if (!host.empty() && host != "localhost") continue;
        line.remove_prefix(slash);
        std::string path;
        bool bad = false;
        for (size_t i = 0; i < line.size() && !bad; i++) {
            if (line[i] != '%') {
                path += line[i];
                continue;
            }
            int hi = i + 2 < line.size() ? hexvalue(line[i + 1]) : -1;
            int lo = i + 2 < line.size() ? hexvalue(line[i + 2]) : -1;
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) bad = true;
            else path += char(hi * 16 + lo);
            i += 2;
        }
        if (bad) continue;
        if (!out.empty()) out += '\n';
        out += KSOS::decodepath(path);
    }
    return out;
}

}  // namespace

const char* KSScreenDC::transfertypetoflavor(uint32_t, uint32_t type) {
    switch (type) {
    case TK_IMAGE: return PNG;
    case TK_TEXT:
    case TK_UNICODE: return UTF8_STRING;
    case TK_STYLED: return STYLED;
    case TK_HTML: return HTML;
    case TK_RTF: return RTF;
    case TK_OBJECTS: return OBJECTS;
    case TK_FILES: return URI_LIST;
    default: return nullptr;
    }
}

std::vector<std::string> KSScreenDC::transfertargets(uint32_t source) {
    if (source == TRANSFER_DRAG) {
        // Another program's drag offers what it offers.
        if (foreigndrag) return host->dragtargets();
        std::vector<std::string> names;
        for (const auto& o : dragoffers) names.push_back(o.first);
        return names;
    }
    if (source == TRANSFER_SELECTION) return host->selectiontargets(HS_PRIMARY);
    if (source != TRANSFER_CLIPBOARD) return {};
    // The present owner, whoever it is now.
    return host->selectiontargets(HS_CLIPBOARD);
}

bool KSScreenDC::readtarget(uint32_t source, const std::string& target, std::string& out) {
    out.clear();
    if (source == TRANSFER_CLIPBOARD) return host->getselection(HS_CLIPBOARD, target, out);
    if (source == TRANSFER_SELECTION) return host->getselection(HS_PRIMARY, target, out);
    if (source != TRANSFER_DRAG) return false;
    if (foreigndrag) return host->getdragdata(target, out);
    for (const auto& o : dragoffers)
        if (o.first == target) {
            out = o.second;
            return true;
        }
    return false;
}

bool KSScreenDC::hastransfertype(uint32_t source, uint32_t type) {
    std::vector<std::string> targets = transfertargets(source);
    auto has = [&](const char* t) {
        for (const std::string& x : targets)
            if (x == t) return true;
        return false;
    };
    switch (type) {
    case TK_TEXT:
    case TK_UNICODE:
        for (const char* t : textreadorder)
            if (has(t)) return true;
        return false;
    case TK_RTF:
        for (const char* t : rtfreadorder)
            if (has(t)) return true;
        return false;
    case TK_HTML:
    case TK_IMAGE:
    case TK_STYLED:
    case TK_FILES:
        return has(transfertypetoflavor(source, type));
    default:
        return false;
    }
}

uint32_t KSScreenDC::besttransfertype(uint32_t source) {
    for (uint32_t type : {uint32_t(TK_TEXT), uint32_t(TK_IMAGE), uint32_t(TK_FILES)})
        if (hastransfertype(source, type)) return type;
    return TK_NONE;
}

void KSScreenDC::gettransferdata(uint32_t source, uint32_t type, KSValue& out) {
    out.setempty();
    std::string data;
    switch (type) {
    case TK_TEXT:
    case TK_UNICODE: {
        bool found = false;
        for (const char* t : textreadorder)
            if (readtarget(source, t, data)) {
                if (t == LATIN1_STRING) data = utf8oflatin1(data);
                found = true;
                break;
            }
        if (!found) return;
        data = normalizetext(data);
        data = type == TK_TEXT ? ksutf8toengine(data) : ksutf8toutf16string(data);
        break;
    }
    case TK_STYLED:
    case TK_IMAGE:
        if (!readtarget(source, transfertypetoflavor(source, type), data)) return;
        break;
    case TK_HTML:
        if (!readtarget(source, HTML, data)) return;
        data = enginehtmlof(data);
        break;
    case TK_RTF: {
        // RTF is 7-bit text that names its own character sets.
        bool found = false;
        for (const char* t : rtfreadorder)
            if ((found = readtarget(source, t, data))) break;
        if (!found) return;
        break;
    }
    case TK_FILES:
        if (!readtarget(source, URI_LIST, data)) return;
        data = pathsofurilist(data);
        break;
    default:
        return;
    }
    out.settext(KSString(data));
}

bool KSScreenDC::fetchtransferdata(KSValue& out, KSWindow, uint32_t source, uint32_t type) {
    out.setempty();
    if (!hastransfertype(source, type)) return false;
    gettransferdata(source, type, out);
    return true;
}

// No PNG decoder reaches the platform layer: offered images cannot be read.
KSBitmap* KSScreenDC::fetchtransferimage(uint32_t) { return nullptr; }

bool KSScreenDC::ownsselection(uint32_t source) {
    if (source == TRANSFER_SELECTION) return host->ownsselection(HS_PRIMARY);
    return source == TRANSFER_CLIPBOARD && host->ownsselection(HS_CLIPBOARD);
}

bool KSScreenDC::settransferdata(uint32_t source, uint32_t type, uint32_t length, char* data) {
    if (source == TRANSFER_SELECTION) {
        // The text selected in a field, offered as the primary selection.
        std::string text = data ? std::string(data, length) : std::string();
        delete[] data;
        if (type != TK_TEXT || text.empty()) return false;
        KSHostOffers offers;
        std::string utf8 = ksenginetoutf8(text);
        offer(offers, UTF8_STRING, utf8);
        offer(offers, TEXT_PLAIN_UTF8, utf8);
        offer(offers, LATIN1_STRING, latin1of(utf8));
        return host->setselection(HS_PRIMARY, std::move(offers));
    }
    delete[] data;
    KSTransferList* store = source == TRANSFER_CLIPBOARD ? KSclipboard : source == TRANSFER_DRAG ? KSdragboard : nullptr;
    if (!store) return false;
    // The drag is prepared: it runs after the mouse-down handlers.
    if (source == TRANSFER_DRAG) dragdata = dragpending = true;
    pendingof(source).clear();
    bool ok = false;
    switch (store->firstkind()) {
    case TK_IMAGE:
        ok = publishtransfertype(source, TK_IMAGE, store);
        break;
    case TK_FILES:
        ok = publishtransfertype(source, TK_FILES, store);
        break;
    case TK_TEXT:
        // Styled text first (the engine's own form, then HTML and RTF),
        // then the plain forms; UTF-16 comes last so that it replaces what
        // the 8-bit text could not hold.
        for (uint32_t type : {uint32_t(TK_STYLED), uint32_t(TK_HTML), uint32_t(TK_RTF), uint32_t(TK_TEXT),
                              uint32_t(TK_UNICODE)})
            ok = publishtransfertype(source, type, store) || ok;
        break;
    case TK_OBJECTS:
        ok = puttransferdata(source, TK_OBJECTS, KSString());
        break;
    default:
        break;
    }
    KSHostOffers offers = std::move(pendingof(source));
    pendingof(source).clear();
    if (source == TRANSFER_DRAG) {
        dragoffers = std::move(offers);
        return ok;
    }
    return ok && host->setselection(HS_CLIPBOARD, std::move(offers));
}

void KSScreenDC::releasetransfer(uint32_t source) {
    if (source == TRANSFER_SELECTION) {
        if (host->ownsselection(HS_PRIMARY)) host->setselection(HS_PRIMARY, {});
        return;
    }
    if (source != TRANSFER_DRAG) return;
    dragdata = dragpending = false;
    dragoffers.clear();
    if (dragrunning) {
        dragrunning = false;
        host->enddrag();
    }
}

void KSScreenDC::rundragdrop() {
    if (dragrunning || !dragpending) return;
    dragpending = false;
    if (!dragdata) return;
    dragrunning = true;
    dragging = true;
    // The drag command's drags stay among the engine's windows; others are
    // offered to other programs too (images are not offered on drags).
    if (!scripteddrag && mousewindow) host->startdrag(hostwindow(mousewindow), dragoffers);
}

bool KSScreenDC::movedrag(int32_t x, int32_t y) {
    if (!dragging) return false;
    trackmouse(nullptr, x, y, true, windowat(x, y));
    return true;
}

bool KSScreenDC::publishtransfertype(uint32_t source, uint32_t type, KSTransferList* store) {
    if (!store) return false;
    switch (type) {
    case TK_IMAGE: {
        // Images go on the clipboard, never on drags.
        KSObject* image = store->getimage();
        std::string png;
        if (!image || !KStransferhooks.exportpng || !KStransferhooks.exportpng(image, png)) return false;
        if (source == TRANSFER_DRAG) return true;
        return puttransferdata(source, type, KSString(png));
    }
    case TK_FILES: {
        KSString files = store->getfiles();
        if (files.length == 0) return false;
        return puttransferdata(source, type, files);
    }
    default: {
        std::string out;
        store->exporttext(out, type);
        if (out.empty()) return false;
        return puttransferdata(source, type, KSString(out));
    }
    }
}

bool KSScreenDC::puttransferdata(uint32_t source, uint32_t type, KSString data) {
    KSHostOffers& offers = pendingof(source);
    switch (type) {
    case TK_TEXT:
    case TK_UNICODE: {
        std::string utf8 = type == TK_TEXT ? ksenginetoutf8(data.view()) : ksutf16toutf8string(data.view());
        std::string latin1 = latin1of(utf8);
        offer(offers, UTF8_STRING, utf8);
        offer(offers, TEXT_PLAIN_UTF8, std::move(utf8));
        offer(offers, LATIN1_STRING, std::move(latin1));
        return true;
    }
    case TK_STYLED:
    case TK_IMAGE:
        if (data.length == 0) return false;
        offer(offers, transfertypetoflavor(source, type), data.str());
        return true;
    case TK_HTML:
        // The export writes what is not ASCII as entities, but for names.
        if (data.length == 0) return false;
        offer(offers, HTML, ksenginetoutf8(data.view()));
        return true;
    case TK_RTF:
        if (data.length == 0) return false;
        for (const char* t : rtfreadorder) offer(offers, t, data.str());
        return true;
    case TK_OBJECTS:
        // Nothing another program reads: the offer only holds the
        // clipboard.
        offer(offers, OBJECTS, std::string());
        return true;
    case TK_FILES: {
        std::string list = urilistof(data.view());
        if (list.empty()) return false;
        offer(offers, URI_LIST, std::move(list));
        return true;
    }
    default:
        return false;
    }
}

void KSScreenDC::checkclipboard() {
    if (host->selectionlost(HS_CLIPBOARD, false) && KSclipboard) KSclipboard->purge();
}

void KSScreenDC::syncclipboard() {
    if (host->selectionlost(HS_CLIPBOARD, true) && KSclipboard) KSclipboard->purge();
}
