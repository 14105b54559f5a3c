// What the styled-text importers share: the stack of opened styles and the
// builder that turns collected bytes and styled stretches into paragraphs.
#include <algorithm>
#include <cstring>

#include "field/block.h"
#include "field/paragraph.h"
#include "field/textformats.h"
#include "field/textowner.h"
#include "object/stream.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

// ---- the style stack ----------------------------------------------------------------------

KSStyleStack::KSStyleStack(const KSImportStyle& base) { levels[0].current = base; }

void KSStyleStack::importstyles(uint16_t tag, const KSImportStyle& record, bool closing) {
    if (!closing) {
        if (depth == KS_STYLE_DEPTH) {
            if (ignored.size() <= tag) ignored.resize(size_t(tag) + 1, 0);
            ignored[tag]++;
            return;
        }
        depth++;
        Level& l = levels[depth];
        l.current = levels[depth - 1].current;
        l.own = record;
        l.tag = tag;
        ksmergestyle(record, l.current, false);
        return;
    }
    if (tag < ignored.size() && ignored[tag] != 0) {
        ignored[tag]--;
        return;
    }
    uint16_t at = depth;
    while (at > 0 && levels[at].tag != tag) at--;
    if (at == 0) return;
    // The levels above take the place of the removed one and are made again
    // from the level below and their own records, so that only what the
    // removed level set goes away.
    for (uint16_t i = at; i < depth; i++) {
        levels[i].own = levels[i + 1].own;
        levels[i].tag = levels[i + 1].tag;
        levels[i].current = levels[i - 1].current;
        ksmergestyle(levels[i].own, levels[i].current, false);
    }
    depth--;
}

void KSStyleStack::mergetop(const KSImportStyle& record, bool clear) {
    ksmergestyle(record, levels[depth].current, clear);
    if (depth > 0) ksmergestyle(record, levels[depth].own, clear);
}

// ---- characters ---------------------------------------------------------------------------

bool kshostchar(uint16_t unit, char& c) {
    // Which Latin-1 codes survive the trip through the host's set, made
    // once.
    static const std::vector<bool> kept = [] {
        std::vector<bool> k(256);
        for (uint32_t i = 0; i < 256; i++) {
            char h = char(KScharsetin[i]);
            char back[8];
            uint32_t n = 0;
            kstounicode(&h, 1, back, sizeof back, n, 0);
            uint16_t u = 0;
            if (n == 2) std::memcpy(&u, back, 2);
            k[i] = n == 2 && u == i;
        }
        return k;
    }();
    if (unit >= 256 || !kept[unit]) return false;
    c = char(KScharsetin[unit]);
    return true;
}

// ---- owners -------------------------------------------------------------------------------

uint8_t ksownercharset(KSTextOwner* owner) {
    if (!owner) return 0;
    const char* name = nullptr;
    uint16_t size = 0, style = 0;
    KSFont* font = nullptr;
    owner->getfontattrs(name, size, style, font);
    if (font) return ksfontcharset(font);
    if (!name) return 0;
    const char* comma = std::strchr(name, ',');
    return comma ? kscharsetfromname(KSString(comma + 1)) : 0;
}

KSImportStyle ksbaseimportstyle(KSTextOwner* owner) {
    KSImportStyle base;
    uint8_t cs = ksownercharset(owner);
    if (cs != 0) base.charset = cs;
    return base;
}

// ---- the builder --------------------------------------------------------------------------

namespace {

bool sameface(const KSImportStyle& a, const KSImportStyle& b) {
    uint8_t ca = a.charset == 255 ? 0 : a.charset;
    uint8_t cb = b.charset == 255 ? 0 : b.charset;
    if (ca != cb) return false;
    if (a.facelength != b.facelength) return false;
    return a.facelength == 0 || std::memcmp(a.face, b.face, a.facelength) == 0;
}

bool samecolor(const KSColor& a, const KSColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool samestyle(const KSImportStyle& a, const KSImportStyle& b) {
    return sameface(a, b) && a.size == b.size && a.style == b.style && a.shift == b.shift &&
           a.hastextcolor == b.hastextcolor && a.hasbackcolor == b.hasbackcolor &&
           (!a.hastextcolor || samecolor(a.textcolor, b.textcolor)) &&
           (!a.hasbackcolor || samecolor(a.backcolor, b.backcolor));
}

// The run font a style names: the face up to its first comma (the owner's
// face when it names none but a charset) and ",charset" for a two-byte one.
std::string fontvalue(const KSImportStyle& s, KSTextOwner* owner) {
    uint8_t cs = s.charset == 255 ? 0 : s.charset;
    std::string face;
    if (s.facelength != 0) {
        face.assign(s.face, std::min<size_t>(s.facelength, 256));
    } else if (cs != 0) {
        const char* name = FALLBACK_FONT_NAME;
        uint16_t size = 0, style = 0;
        KSFont* font = nullptr;
        if (owner) owner->getfontattrs(name, size, style, font);
        if (name) face = name;
    }
    if (cs == 0 && s.facelength == 0) return std::string();
    size_t comma = face.find(',');
    if (comma != std::string::npos) face.resize(comma);
    if (cs != 0) {
        const char* n = kscharsettoname(cs);
        face += ',';
        face += n ? n : "Unicode";
    }
    return face;
}

}  // namespace


KSTextBuilder::KSTextBuilder(KSTextOwner* o) : owner(o) {}

KSTextBuilder::~KSTextBuilder() { ksdeleteparagraphs(ring); }

void KSTextBuilder::addbyte(char c) {
    if (text.size() >= KS_MAX_PARAGRAPH) {
        truncated = true;
        return;
    }
    text.push_back(c);
}

void KSTextBuilder::addunit(uint16_t unit) {
    if (text.size() + 2 > KS_MAX_PARAGRAPH) {
        truncated = true;
        return;
    }
    char b[2];
    std::memcpy(b, &unit, 2);
    text.append(b, 2);
}

void KSTextBuilder::droptrailingspace() {
    if (text.size() > flushed && text.back() == ' ') text.pop_back();
}

void KSTextBuilder::flush(const KSImportStyle& style) {
    if (text.size() <= flushed) return;
    // Text in the style of the stretch before it lengthens that stretch.
    if (!stretches.empty() && !haslinktext && !hasimagesource) {
        Stretch& last = stretches.back();
        if (last.to == flushed && !last.haslinktext && !last.hasimagesource && samestyle(last.style, style)) {
            last.to = uint32_t(text.size());
            flushed = text.size();
            return;
        }
    }
    stretches.push_back(Stretch{uint32_t(flushed), uint32_t(text.size()), style, linktext, imagesource,
                                haslinktext, hasimagesource});
    // A link marks only the first stretch after its element; an image is
    // the one character its element added.
    linktext.clear();
    haslinktext = false;
    imagesource.clear();
    hasimagesource = false;
    flushed = text.size();
}

std::string KSTextBuilder::takebuffer() {
    std::string out;
    out.swap(text);
    flushed = 0;
    stretches.clear();
    return out;
}


void KSTextBuilder::apply(KSBlock& b, const Stretch& s) {
    const KSImportStyle& n = s.style;
    KSString none;
    // The run starts plain: each attribute the style sets is given to it.
    if (!sameface(n, KSImportStyle())) {
        std::string v = fontvalue(n, owner);
        b.setfontname(KSString(v));
    }
    if (n.size != 0) b.setfontsize(n.size);
    if (n.style != 0) {
        uint16_t st = n.style;
        if ((st & 0xF) == 0) st |= 5;
        if ((st & 0xF0) == 0) st |= 0x50;
        b.setfontstyle(st);
    }
    if (n.shift != 0) b.setshift(n.shift);
    if (n.hastextcolor) b.setcolor(&n.textcolor, none);
    if (n.hasbackcolor) b.setbackcolor(&n.backcolor, none);
    if (s.hasimagesource && !s.imagesource.empty()) b.setimagesource(KSString(s.imagesource));
    if (s.haslinktext && !s.linktext.empty()) b.setlinktext(KSString(s.linktext));
}

void KSTextBuilder::endparagraph() {
    auto* p = new KSParagraph(owner);
    p->settext(KSString(text.data(), uint32_t(text.size())));
    // The paragraph is one plain run: each stretch is cut off it in turn
    // and given its style, so that a paragraph of many stretches is built
    // in one pass.
    KSBlock* run = p->getblocks();
    for (const Stretch& s : stretches) {
        if (!run || s.from >= s.to) continue;
        uint32_t end = uint32_t(run->getindex()) + run->getbytelength();
        if (s.to <= run->getindex() || s.from >= end) continue;
        if (s.from > run->getindex())
            if (KSBlock* piece = run->split(uint16_t(s.from))) run = piece;
        KSBlock* rest = s.to < end ? run->split(uint16_t(s.to)) : nullptr;
        apply(*run, s);
        run = rest;
    }
    p->mergeblocks();
    p->appendto(ring);
    text.clear();
    flushed = 0;
    stretches.clear();
}

KSParagraph* KSTextBuilder::finish() {
    endparagraph();
    KSParagraph* r = ring;
    ring = nullptr;
    if (truncated) kstexttruncated();
    return r;
}

// ---- what the exporters share -------------------------------------------------------------

KSRunFont ksownerfont(KSTextOwner* owner) {
    KSRunFont f;
    const char* name = nullptr;
    KSFont* font = nullptr;
    if (owner) {
        owner->getfontattrs(name, f.size, f.style, font);
    } else {
        name = FALLBACK_FONT_NAME;
        f.size = FALLBACK_FONT_SIZE;
        f.style = FALLBACK_FONT_STYLE;
    }
    if (name) {
        const char* comma = std::strchr(name, ',');
        f.face.assign(name, comma ? size_t(comma - name) : std::strlen(name));
    }
    f.charset = ksownercharset(owner);
    return f;
}

KSRunFont ksrunfont(KSBlock& run, const KSRunFont& owner) {
    const char* name;
    KSRunFont f;
    if (!run.getfont(name, f.size, f.style)) return owner;
    const char* comma = name ? std::strchr(name, ',') : nullptr;
    if (name) f.face.assign(name, comma ? size_t(comma - name) : std::strlen(name));
    f.charset = comma ? kscharsetfromname(KSString(comma + 1)) : 0;
    return f;
}
