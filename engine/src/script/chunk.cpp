/*
 * Parses chunk expressions such as char 2 of item 3 of x, fetches the piece they name, and stores
 * into or deletes it. Parsing reads the parts from the smallest outward and the container last;
 * evaluation runs the other way, fetching the container's text and narrowing a byte range through
 * line, item, word, token and character. Every level first turns its ordinal, position or range
 * into a zero-based first unit and a count. Positions found on the way are remembered in the
 * text's buffer, so later lookups in the same slice need not start over. Stores and deletes mark a
 * copy of the container, replace the marked range and write the result back. Work on objects is
 * handed to a table of hooks.
 */
#include "chunk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "declarations.h"
#include "error.h"
#include "handler.h"
#include "keywords.h"
#include "numbers.h"
#include "parser.h"
#include "scriptreader.h"
#include "textconvert.h"
#include "variable.h"
#include "varref.h"

// Each hook is tested before it is called. Without it the operation reports an error, so text
// chunks of variables and literals work with no object model installed.
KSChunkObjectHooks KSchunkobjects;

namespace {

// Positions beyond this are as good as infinite, and arithmetic on them
// stays far from the ends of int64_t.
constexpr double MAX_POSITION = 9007199254740992.0;  // 2^53

// The cache kinds of KSChunkCache.
constexpr uint8_t CACHE_LINE = 1;
constexpr uint8_t CACHE_ITEM = 2;
// Words share the two cache slots with lines and items, so the kind is part of the match: a word
// position must not be taken for an item position in the same slice.
constexpr uint8_t CACHE_WORD = 3;

// Blanks between words: the white space of the C locale.
constexpr bool isblankbyte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Function ids that name a range of a field's text or an object.
bool istextfunction(uint32_t f) {
    switch (f) {
    case FN_CLICK_CHAR_CHUNK: case FN_CLICK_CHUNK: case FN_CLICK_LINE: case FN_CLICK_TEXT:
    case FN_FOUND_CHUNK: case FN_FOUND_LINE: case FN_FOUND_TEXT:
    case FN_MOUSE_CHAR_CHUNK: case FN_MOUSE_CHUNK: case FN_MOUSE_TEXT: case FN_SELECTED_CHUNK:
    case FN_SELECTED_LINE: case FN_SELECTED_TEXT:
        return true;
    default:
        return false;
    }
}
bool isobjectfunction(uint32_t f) {
    switch (f) {
    case FN_CLICK_FIELD: case FN_FOCUSED_OBJECT: case FN_FOUND_FIELD: case FN_MOUSE_CONTROL:
    case FN_SELECTED_FIELD: case FN_SELECTED_IMAGE:
        return true;
    default:
        return false;
    }
}
// The desttype of a function word that names an object directly, or 0.
int32_t objectwordtype(uint32_t f) {
    switch (f) {
    case FN_ME: return CD_ME;
    case FN_MENU_OBJECT: return CD_MENUOBJECT;
    case FN_TARGET: return CD_TARGET;
    case FN_SELECTED_OBJECT: return CD_SELECTEDOBJECT;
    case FN_TOP_STACK: return CD_TOPSTACK;
    case FN_CLICK_STACK: return CD_CLICKSTACK;
    case FN_MOUSE_STACK: return CD_MOUSESTACK;
    default:
        // The template words are mapped by their distance from the first one, so the FN_TEMPLATE_
        // and CD_TEMPLATE_ values must run in the same order without gaps.
        return f >= FN_TEMPLATE_BUTTON && f <= FN_TEMPLATE_STACK
                   ? int32_t(f - FN_TEMPLATE_BUTTON) + CD_TEMPLATE_BUTTON
                   : 0;
    }
}

void deletelist(KSChunkRef* p) {
    while (p) {
        // The link is read before the node is freed; a loop keeps a long list from costing stack
        // depth.
        KSChunkRef* n = p->next;
        delete p;
        p = n;
    }
}

// The end of the word that starts at pos (not a blank): a quoted word runs to
// its closing quote inclusive, or when none closes it up to the next `eol`.
uint64_t wordend(const char* base, uint64_t n, uint64_t pos, char eol) {
    if (base[pos] == '"') {
        // The result is one past the closing quote: for "a b" with its quotes at 0 and 4 it is 5,
        // so the blank inside does not split the word.
        if (const void* q = std::memchr(base + pos + 1, '"', n - pos - 1))
            return uint64_t(static_cast<const char*>(q) - base) + 1;
        // With no closing quote the word may hold blanks, but it stops at the line end, which is
        // not part of it. Otherwise one stray quote would swallow every following line.
        const void* l = std::memchr(base + pos + 1, eol, n - pos - 1);
        return l ? uint64_t(static_cast<const char*>(l) - base) : n;
    }
    while (pos < n && !isblankbyte((unsigned char)base[pos])) pos++;
    return pos;
}

// Gives n when only blanks are left, which callers take as no further word.
uint64_t skipblanks(const char* base, uint64_t n, uint64_t pos) {
    while (pos < n && isblankbyte((unsigned char)base[pos])) pos++;
    return pos;
}

// Where the count-th delimiter from pos stands, or n when there are fewer.
uint64_t nthdelimiter(const char* base, uint64_t n, uint64_t pos, char delimiter, int64_t count) {
    // The count must be at least 1, and callers check that first. In a,b,c from 0, count 2 gives
    // 3, the end of the second piece; count 3 gives 5, the length, because the last piece has no
    // delimiter after it.
    for (int64_t left = count;;) {
        const void* p = pos < n ? std::memchr(base + pos, delimiter, n - pos) : nullptr;
        if (!p) return n;
        uint64_t at = uint64_t(static_cast<const char*>(p) - base);
        if (--left == 0) return at;
        pos = at + 1;
    }
}

// The next token of a chunk's reader, across line ends: false at the end of
// the text or on a reader error.
bool nexttoken(KSScriptReader& sp, KSString& tok) {
    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL) {
            // A line end is no token: the reader is moved to the next line and asked again, so a
            // token count runs over the whole text.
            if (sp.skipline() == PS_EOF) return false;
            continue;
        }
        if (st != PS_NORMAL) return false;
        tok = sp.gettoken();
        return true;
    }
}

// The remembered position of a text level within one text, when it is the
// one for this slice and delimiter.
KSChunkCache* findcache(KSExecContext& ep, const char* base, uint64_t n, char delimiter, uint8_t kind,
                        uint32_t slot) {
    KSTextBuf* b = ep.value.textbuf();
    if (!b || slot > 1) return nullptr;
    KSChunkCache* c = &b->cache[slot];
    // Address and length together identify the slice, so item positions noted within one line are
    // not used for another line of the same text.
    if (c->base == base && c->baselength == n && c->delimiter == delimiter && c->kind == kind) return c;
    return nullptr;
}

// The start of the piece `back` pieces before the one that starts at pos
// (which is past a delimiter: pos > 0).
uint64_t backward(const char* base, uint64_t pos, uint64_t back, char delimiter) {
    // In a,b,c with pos 4 and back 1, the search covers the first 3 bytes, skips the delimiter at
    // 3 that ends the piece before, finds the one at 1 and gives 2, the start of b. The caller
    // must not ask for more pieces than exist before pos.
    for (; back > 0; back--) {
        // base[pos - 1] ends the piece before: its start follows the
        // delimiter before that, or is the start of the text.
        const void* p = pos > 1 ? memrchr(base, delimiter, pos - 1) : nullptr;
        pos = p ? uint64_t(static_cast<const char*>(p) - base) + 1 : 0;
    }
    return pos;
}

}  // namespace

// The kept starts of one text's pieces: starts[j] is where piece j * STEP
// (counting from 0) begins. Lines and items keep one each, in the cache's
// slots; a lookup that walks past the last kept start adds the ones it
// passes, so the index costs no more than the walks that made it.
struct KSPieceIndex {
    // One slot describes one slice at a time; base, length and delimiter say which, and starts
    // means nothing for any other slice.
    struct Slot {
        const char* base = nullptr;
        uint32_t length = 0;
        char delimiter = 0;
        std::vector<uint32_t> starts;
    } slots[2];
};

// The delete has to be here, where the type is complete, so that the vectors in its slots are
// destroyed too.
void ksfreepieceindex(KSPieceIndex* index) { delete index; }

namespace {

// One start is kept for every 32 pieces, so starts[2] belongs to piece 64. Lookup and appending in
// markdelimited must use the same step, or kept starts would be read as other pieces.
constexpr uint64_t INDEX_STEP = 32;

// The index slot for this slice and delimiter, made (or taken over from
// another slice) when missing; null for values that own no buffer.
KSPieceIndex::Slot* pieceindex(KSExecContext& ep, const char* base, uint64_t n, char delimiter, uint32_t slot) {
    KSTextBuf* b = ep.value.textbuf();
    if (!b || slot > 1) return nullptr;
    if (!b->index) b->index = new KSPieceIndex;
    KSPieceIndex::Slot& s = b->index->slots[slot];
    // A slot that describes another slice is reset rather than searched, so two slices used in
    // turn rebuild it each time but never read each other's offsets.
    if (s.base != base || s.length != n || s.delimiter != delimiter) {
        s.base = base;
        s.length = uint32_t(n);
        s.delimiter = delimiter;
        // Piece 0 begins at offset 0, so the list is never empty and size() - 1 in markdelimited
        // cannot wrap round.
        s.starts.assign(1, 0);
    }
    return &s;
}

void storecache(KSExecContext& ep, const char* base, uint64_t n, char delimiter, uint8_t kind, uint32_t slot,
                uint64_t index, uint64_t offset) {
    KSTextBuf* b = ep.value.textbuf();
    // Piece 0 is found without help, and an offset at the end marks no bytes to go on from. Below
    // that limit the index fits 32 bits, as each earlier piece took at least one byte of the text.
    if (!b || slot > 1 || index == 0 || offset >= n) return;
    KSChunkCache& c = b->cache[slot];
    c.base = base;
    c.baselength = uint32_t(n);
    c.index = uint32_t(index);
    c.offset = uint32_t(offset);
    c.delimiter = delimiter;
    c.kind = kind;
}

}  // namespace

// ---- construction ---------------------------------------------------------------

KSChunk::KSChunk(bool dest) : desttype(dest ? CD_PENDING : CD_PLAIN) {}

// The chunk owns its parts, its container and its displaced parts. Stacks and groups are linked
// lists and need the list form of delete; the other slots hold one part each.
KSChunk::~KSChunk() {
    delete url;
    deletelist(stack);
    delete background;
    delete card;
    deletelist(group);
    delete object;
    delete line;
    delete token;
    delete item;
    delete word;
    delete character;
    delete source;
    delete destvar;
    delete displaced;
}

// Moves the text parts of other into this chunk, leaving other without them, until restoreparts
// undoes it. Levels that other lacks keep the part they have.
void KSChunk::takeparts(KSChunk& other) {
    if (!displaced) displaced = new KSChunk(false);
    uint8_t bit = 1;
    auto take = [&](KSChunkRef*& mine, KSChunkRef*& theirs, KSChunkRef*& kept) {
        if (theirs) {
            // On the first take of a level the chunk's own part, which may be null, is put aside
            // in displaced. On a later take the current part is itself a taken one, so it is freed
            // and the part put aside stays as it was.
            if (taken & bit) delete mine;
            else kept = mine;
            mine = theirs;
            theirs = nullptr;
            taken |= bit;
        }
        bit <<= 1;
    };
    take(character, other.character, displaced->character);
    take(token, other.token, displaced->token);
    take(word, other.word, displaced->word);
    take(item, other.item, displaced->item);
    take(line, other.line, displaced->line);
}

void KSChunk::restoreparts() {
    // With nothing taken, displaced may still be null, so this test also guards the uses of it
    // below.
    if (!taken) return;
    uint8_t bit = 1;
    auto restore = [&](KSChunkRef*& mine, KSChunkRef*& kept) {
        // After a take of an item and a line, taken is 8 + 16 = 24: just those two are freed and
        // replaced by the kept parts, even when the kept part is null.
        if (taken & bit) {
            delete mine;
            mine = kept;
            kept = nullptr;
        }
        bit <<= 1;
    };
    restore(character, displaced->character);
    restore(token, displaced->token);
    restore(word, displaced->word);
    restore(item, displaced->item);
    restore(line, displaced->line);
    taken = 0;
}

// ---- parse ------------------------------------------------------------------------

// The container as one operand of the expression parser.
KSReaderStatus KSChunk::parsecontainer(KSScriptReader& sp, bool items) {
    // The caller has already given back the first token of the container, and a "the" before it
    // where one was read, so the expression parser meets the operand from its start.
    if (ksparseexpression(sp, true, items, source) != PS_NORMAL) {
        KSperror->addsp(PE_CHUNK_CONTAINER, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

// Stores a new part by its level; false for a level that has no place.
bool KSChunk::storepart(KSChunkRef* part) {
    KSChunkRef** slot = nullptr;
    switch (part->type) {
    case CT_URL:
    case CT_URL_HEADER:
        slot = &url;
        break;
    case CT_STACK:
        // Each new stack goes to the front. Parts are read from the inside out, so the head of the
        // list is the outermost stack; groups are linked in the same way.
        part->next = stack;
        stack = part;
        return true;
    case CT_GROUP:
        part->next = group;
        group = part;
        return true;
    case CT_BACKGROUND:
        slot = &background;
        break;
    case CT_CARD:
        slot = &card;
        break;
    case CT_LINE:
        slot = &line;
        break;
    case CT_ITEM:
        slot = &item;
        break;
    case CT_WORD:
        slot = &word;
        break;
    case CT_TOKEN:
        slot = &token;
        break;
    case CT_CHARACTER:
        slot = &character;
        break;
    default:
        if (part->type == CT_AUDIO_CLIP || part->type == CT_VIDEO_CLIP ||
            (part->type >= int32_t(CT_LAYER) && part->type <= int32_t(CT_FIELD))) {
            slot = &object;
            break;
        }
        // The part is still the caller's on this way out, and parse frees it.
        return false;
    }
    // A slot can be taken already, as both url types share one and so do the control types; the
    // earlier part is freed so that it does not leak.
    delete *slot;
    *slot = part;
    return true;
}

KSReaderStatus KSChunk::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    bool need = true;        // a container must still follow
    uint32_t lastlevel = 0;  // the level of the part read last
    uint32_t ordinal = 0;    // an ordinal waiting for its level
    KSChunkRef* current = nullptr;
    bool theflag = the;

    // Steps back over the token just read, and over a "the" before it.
    auto stepback = [&](bool overthe) {
        sp.backup();
        // "the" can come from the caller or from this loop; it has to go back as well, because
        // what follows it may only make sense together with it.
        if (overthe && theflag) sp.backup();
    };
    auto fail = [&](uint16_t code) {
        KSperror->addsp(code, sp);
        return PS_ERROR;
    };

    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st != PS_NORMAL) {
            if (st == PS_ERROR) return PS_ERROR;
            // The text may end after a complete object such as field 1, but not after word 1,
            // which still lacks something to take the word from.
            if (need) return fail(PE_CHUNK_NO_CONTAINER);
            return PS_NORMAL;
        }

        if (type != CC_WORD) {
            if (!need) {
                sp.backup();
                return PS_NORMAL;
            }
            // A number, a quoted text or a parenthesis can be the container of text parts only: an
            // object is not contained in a value, and a destination needs something that can be
            // stored into.
            if (hasobjectparts()) return fail(PE_CHUNK_NO_CONTAINER);
            if (desttype != CD_PLAIN) return fail(PE_CHUNK_EXPRESSION);
            sp.backup();
            return parsecontainer(sp, true);
        }

        const KSToken* te = nullptr;
        bool found = sp.lookup(KT_FACTOR, te) == PS_NORMAL;

        if (!found || te->type == TT_PROPERTY) {
            if (!need) {
                stepback(true);
                return PS_NORMAL;
            }
            if (desttype == CD_PENDING && !hasobjectparts()) {
                if (theflag) return fail(PE_CHUNK_DEST_VAR);
                KSHandler* h = sp.gethandler();
                KSString name = sp.gettoken();
                KSVarref* ref = nullptr;
                // A known variable is used as it is. Otherwise a new one is made, but not when
                // variables must be declared or the word is the name of a constant; the order of
                // the tests keeps newvar from running in those cases.
                if (!h || (h->findvar(name, &ref) != PS_NORMAL &&
                           (KSexplicitvariables || ksisconstantname(sp) ||
                            h->newvar(name, KSemptystring, &ref) != PS_NORMAL))) {
                    delete ref;
                    return fail(PE_CHUNK_DEST_VAR);
                }
                ref->initpoint(sp);
                // The chunk takes the reference over before its key is parsed, so a failure there
                // leaves it to the destructor.
                destvar = ref;
                if (ref->parsekey(sp) != PS_NORMAL) return PS_ERROR;
                desttype = CD_VARIABLE;
                return PS_NORMAL;
            }
            stepback(true);
            if (parsecontainer(sp, false) != PS_NORMAL) return PS_ERROR;
            // fixedparts depends on this value to recognise a chunk whose container is a plain
            // operand.
            desttype = CD_EXPRESSION;
            return PS_NORMAL;
        }

        switch (te->type) {
        case TT_THE:
            if (desttype == CD_PENDING) {
                theflag = true;
                continue;
            }
            if (!need) {
                sp.backup();
                return PS_NORMAL;
            }
            // With text parts already read, as in word 1 of the ..., the rest is an expression, so
            // "the" goes back and the expression parser reads the whole of it.
            if (hastextparts()) {
                sp.backup();
                return parsecontainer(sp, false);
            }
            theflag = true;
            continue;

        case TT_CHUNK: {
            uint32_t id = te->which;
            if (id <= 6 || id == CT_ID || id == CT_EXPRESSION) return fail(PE_CHUNK_WORD);
            if (id >= CT_RECENT && id <= CT_ANY) {
                // An ordinal comes before its level word, as in last line, so it waits here until
                // the level arrives and becomes the kind of that part.
                ordinal = id;
                theflag = false;
                continue;
            }
            auto* part = new KSChunkRef();
            part->type = int32_t(id);
            if (id == CT_BACKGROUND || id == CT_CARD) {
                // "card field 1": a field among the card's own controls.
                KSCharClass t2;
                KSReaderStatus s2 = sp.next(t2);
                const KSToken* te2 = nullptr;
                if (s2 == PS_NORMAL && t2 == CC_WORD && sp.lookup(KT_FACTOR, te2) == PS_NORMAL &&
                    te2->type == TT_CHUNK && te2->which >= CT_LAYER && te2->which <= CT_FIELD) {
                    // The part is filed as the control it names, while othertype keeps whether the
                    // card or the background was meant. The order check below then uses the level
                    // of the control.
                    part->othertype = int32_t(id);
                    part->type = int32_t(te2->which);
                } else if (s2 == PS_NORMAL) {
                    sp.backup();
                } else if (s2 == PS_ERROR) {
                    delete part;
                    return PS_ERROR;
                }
            }
            uint32_t level = uint32_t(part->type);
            // A later part contains the earlier ones; only stacks and groups nest.
            if (lastlevel && (level > lastlevel || (level == lastlevel && level != CT_STACK &&
                                                    level != CT_GROUP))) {
                delete part;
                return fail(PE_CHUNK_ORDER);
            }
            if (ordinal) {
                part->kind = int32_t(ordinal);
            } else {
                part->kind = CT_EXPRESSION;
                KSCharClass t2;
                if (sp.next(t2) == PS_NORMAL) {
                    if (t2 == CC_WORD && std::strcmp(sp.gettokenbuffer(), "id") == 0) part->kind = CT_ID;
                    else sp.backup();
                }
                // An object's position is a single operand, because the chunk may end right after
                // it. A text part takes a full expression, as in line i + 1 of x, since more must
                // follow anyway.
                bool single = level <= CT_FIELD;
                if (ksparseexpression(sp, single, false, part->start) != PS_NORMAL) {
                    delete part;
                    return fail(PE_CHUNK_POSITION);
                }
            }
            if (!storepart(part)) {
                // Aliases and documents have no place in a chunk.
                std::fprintf(stderr, "KSChunk: ERROR bad chunk type %d\n", part->type);
                delete part;
                part = nullptr;
            }
            // This is null when the part was dropped, so a "to" that follows cannot touch a freed
            // part.
            current = part;
            lastlevel = level;
            ordinal = 0;
            theflag = false;
            // Text parts need a container; objects can stand alone and may still be followed by
            // "of".
            need = level > CT_FIELD;
            continue;
        }

        case TT_OF:
            need = true;
            continue;

        case TT_IN:
            // "in" joins parts just like "of" while a container is due; after a complete chunk it
            // belongs to the caller.
            if (need) continue;
            sp.backup();
            return PS_NORMAL;

        case TT_TO:
            // After an object "to" is not a range but a word of the surrounding command, so it is
            // given back.
            if (!current || lastlevel <= CT_FIELD) {
                sp.backup();
                return PS_NORMAL;
            }
            if (current->kind == CT_RANGE) return fail(PE_CHUNK_SECOND_TO);
            // In char 2 to 5 the part was read as a plain position 2; now it becomes a range, with
            // start 2 kept and 5 read as its end.
            current->kind = CT_RANGE;
            if (ksparseexpression(sp, false, false, current->end) != PS_NORMAL) return fail(PE_CHUNK_RANGE_END);
            continue;

        case TT_PREP:
            if (need) return fail(PE_CHUNK_PREPOSITION);
            sp.backup();
            return PS_NORMAL;

        case TT_CLASS:
            if (te->which != CT_MARKED) return fail(PE_CHUNK_NO_CONTAINER);
            // "of marked cards": card ordinals count marked cards only.
            marked = true;
            if (sp.skiptoken(KT_FACTOR, TT_CLASS, CT_CARD) == PS_ERROR) return PS_ERROR;
            need = false;
            continue;

        case TT_FUNCTION: {
            uint32_t f = te->which;
            int32_t objtype = objectwordtype(f);
            if (istextfunction(f) || isobjectfunction(f)) {
                // When a value is wanted and text parts wait for their container, the function is
                // evaluated as an expression. Otherwise the chunk records which function names the
                // range or object.
                if (desttype == CD_PLAIN && hastextparts()) {
                    stepback(true);
                    return parsecontainer(sp, false);
                }
                desttype = CD_FUNCTION;
                function = int32_t(f);
            } else if (objtype) {
                desttype = objtype;
                if (objtype == CD_ME) me = sp.getobject();
            } else {
                if (need && desttype == CD_PLAIN) {
                    stepback(true);
                    return parsecontainer(sp, false);
                }
                // A destination that still needs its container fails here;
                // the command reports.
                stepback(true);
                return need ? PS_ERROR : PS_NORMAL;
            }
            // Empty parentheses after the function word are accepted, but an opening one must be
            // closed at once.
            if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) == PS_NORMAL &&
                sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) != PS_NORMAL)
                return fail(PE_CHUNK_CONTAINER);
            return PS_NORMAL;
        }

        default:
            if (!need) {
                stepback(true);
                return PS_NORMAL;
            }
            if (hasobjectparts()) return fail(PE_CHUNK_NO_CONTAINER);
            if (desttype != CD_PLAIN) return fail(PE_CHUNK_EXPRESSION);
            stepback(true);
            return parsecontainer(sp, false);
        }
    }
}

// ---- extents and marking -----------------------------------------------------------

int64_t KSChunk::countunits(KSExecContext& ep, KSString text, uint32_t level) {
    // Counts the units of a text for last, middle, any and negative positions, and for count.
    // Lines and items are separated by delimiters, words by blanks, and a character is one byte.
    const char* base = text.ptr;
    uint64_t n = text.length;
    switch (level) {
    case CT_LINE:
    case CT_ITEM: {
        char d = level == CT_LINE ? ep.linedelimiter : ep.itemdelimiter;
        // Empty text counts as one empty line or item, so the last line of nothing is piece 0
        // rather than piece -1. count reports 0 for empty text on its own.
        if (n == 0) return 1;
        int64_t units = 1;
        const char* p = base;
        const char* end = base + n;
        while (const void* q = std::memchr(p, d, uint64_t(end - p))) {
            units++;
            p = static_cast<const char*>(q) + 1;
        }
        // A delimiter at the end closes the last unit and does not open another: a,b, has two
        // delimiters, so units reaches 3 and drops to 2.
        if (base[n - 1] == d) units--;
        return units;
    }
    case CT_WORD: {
        int64_t units = 0;
        uint64_t pos = skipblanks(base, n, 0);
        while (pos < n) {
            units++;
            pos = skipblanks(base, n, wordend(base, n, pos, ep.linedelimiter));
        }
        return units;
    }
    case CT_TOKEN: {
        // The text need not be valid script, and nexttoken simply stops at a reader error. The
        // lock is raised for the time of the reading and must be lowered again on the way out.
        KSerrorlock++;
        KSScriptReader sp(text, nullptr, nullptr);
        int64_t units = 0;
        KSString tok;
        while (nexttoken(sp, tok)) units++;
        KSerrorlock--;
        return units;
    }
    case CT_CHARACTER:
        return int64_t(n);
    default:
        return 0;
    }
}

// The value of a position expression as a whole number, halves away from
// zero. Huge and infinite positions saturate (far beyond any text), NaN is
// position 0: neither can wrap round into a real position.
bool KSChunk::position(KSExpression* e, KSExecContext& ep, uint16_t code, int64_t& out) {
    double d;
    // A number that needs nothing run (a literal, a variable that holds one)
    // is read as it is.
    if (!e || !e->evalnumber(ep, d)) {
        // The position is evaluated in a context of its own, because ep may hold the very text
        // being marked.
        KSExecContext pc(ep);
        if (!e || e->eval(pc) != ES_NORMAL || !pc.str2num()) {
            KSeerror->addpos(code, KSExpression::line, column);
            return false;
        }
        d = pc.value.number();
    }
    if (std::isnan(d)) d = 0;
    // 2.5 becomes 3 and -2.5 becomes -3. The limits are applied before the conversion, since
    // converting a double outside the range of int64_t is undefined.
    d = std::trunc(ksroundhalfaway(d));
    if (d > MAX_POSITION) d = MAX_POSITION;
    if (d < -MAX_POSITION) d = -MAX_POSITION;
    out = int64_t(d);
    return true;
}

// Passes the counting as a function, so a text is not scanned when the part can do without its
// number of units.
bool KSChunk::getextents(KSChunkRef* part, int64_t& first, int64_t& count, KSExecContext& ep, KSString text,
                         uint32_t level) {
    return getextents(part, first, count, ep, [&] { return countunits(ep, text, level); });
}

// Turns a part into a zero-based first unit and a count that is never negative. The first unit may
// lie beyond the end of the text; the mark functions deal with that.
template <class Units>
bool KSChunk::getextents(KSChunkRef* part, int64_t& first, int64_t& count, KSExecContext& ep, Units units) {
    first = 0;
    count = 1;
    // -1 stands for not counted yet; a range with two negative ends still counts once.
    int64_t known = -1;
    auto nunits = [&]() {
        if (known < 0) known = units();
        return known;
    };
    switch (part->kind) {
    case CT_FIRST: case CT_SECOND: case CT_THIRD: case CT_FOURTH: case CT_FIFTH:
    case CT_SIXTH: case CT_SEVENTH: case CT_EIGHTH: case CT_NINTH: case CT_TENTH:
        first = part->kind - CT_FIRST;
        break;
    case CT_LAST:
        first = nunits() - 1;
        break;
    case CT_MIDDLE:
        // Of 5 units this is index 2, the third; of 4 it is also index 2, the later of the two in
        // the middle.
        first = nunits() / 2;
        break;
    case CT_ANY:
        first = int64_t(ksrandom(double(nunits())));
        break;
    case CT_EXPRESSION: {
        int64_t n;
        if (!position(part->start, ep, EE_CHUNK_POSITION, n)) return false;
        // Position 3 is index 2. With 5 units, -1 is index 4 and -2 is index 3. Position 0 gives
        // -1 and becomes an empty extent at the start below.
        first = n >= 0 ? n - 1 : n + nunits();
        break;
    }
    case CT_RANGE: {
        int64_t n, m;
        if (!position(part->start, ep, EE_CHUNK_RANGE_START, n)) return false;
        if (!position(part->end, ep, EE_CHUNK_RANGE_END, m)) return false;
        first = n >= 0 ? n - 1 : n + nunits();
        // The end of a range is exclusive: with 5 units, 2 to -1 gives first 1, last 5 and count
        // 4. A range that runs backwards, such as 4 to 2, gives -1, which is raised to 0 below.
        int64_t last = m >= 0 ? m : nunits() + m + 1;
        count = last - first;
        break;
    }
    default:
        std::fputs("KSChunk: ERROR bad extents\n", stderr);
        break;
    }
    // Whatever lies before the first unit is cut off. With 5 units, -7 to 2 gives first -2 and
    // count 4, which becomes first 0 and count 2. Position -7 alone ends with count 0.
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (count < 0) count = 0;
    return true;
}

// Lines and items: [start, end) narrows to the part. Positions computed here
// are relative to the range; the cache remembers where the piece of a rising
// index began, so walking line 1, 2, 3 ... of a text is linear overall.
bool KSChunk::markdelimited(KSExecContext& ep, KSChunkRef* part, uint32_t level, char delimiter,
                            uint64_t& start, uint64_t& end, bool force, bool whole, const int64_t* extents,
                            KSLineSource* outer) {
    KSString t = ep.value.textview();
    const char* base = t.ptr + start;
    uint64_t n = end - start;
    int64_t first, count;
    if (extents) {
        first = extents[0];
        count = extents[1];
    } else if (!getextents(part, first, count, ep, KSString(base, uint32_t(n)), level)) {
        return false;
    }
    // An empty extent of lines is an empty range at the start, wherever its first line would be.
    // Items go on, so that their empty range lies where the first item starts.
    if (count == 0 && level == CT_LINE) {
        end = start;
        return true;
    }

    uint8_t kind = level == CT_LINE ? CACHE_LINE : CACHE_ITEM;
    uint32_t slot = level == CT_LINE ? 0 : 1;
    uint64_t pos = 0;
    int64_t done = 0;
    uint64_t missing = 0;
    // A piece far from the start is found from the nearest kept start.
    KSPieceIndex::Slot* index =
        first >= int64_t(INDEX_STEP) ? pieceindex(ep, base, n, delimiter, slot) : nullptr;
    if (index) {
        // With starts for pieces 0, 32 and 64 and first 100, j is min(3, 2) = 2: the walk begins
        // at piece 64 and appends the start of piece 96 when it passes it.
        uint64_t j = std::min(uint64_t(first) / INDEX_STEP, uint64_t(index->starts.size() - 1));
        pos = index->starts[j];
        done = int64_t(j * INDEX_STEP);
    }
    if (KSChunkCache* c = findcache(ep, base, n, delimiter, kind, slot)) {
        // The remembered piece is used when it lies between the kept start and the wanted piece,
        // which shortens the walk forward.
        if (int64_t(c->index) <= first) {
            if (int64_t(c->index) > done) {
                pos = c->offset;
                done = c->index;
            }
        } else if (int64_t(c->index) - first < first - done) {
            // Nearer the remembered piece than any start before it: back
            // from there, over pieces that all exist.
            pos = backward(base, c->offset, c->index - uint64_t(first), delimiter);
            done = first;
        }
    }
    // A closing delimiter has an empty place after it that is not counted as a unit, yet can be
    // reached by its position without adding a delimiter.
    bool trailing = n > 0 && base[n - 1] == delimiter;
    // Walks to piece first and counts in missing the delimiters the text lacks for it. For item 5
    // of a,b the second skip runs into the end and counts 1, and the two skips left bring it to 3:
    // one delimiter there plus three more make the four that come before item 5.
    while (done < first) {
        if (pos < n) {
            const void* p = std::memchr(base + pos, delimiter, n - pos);
            pos = p ? uint64_t(static_cast<const char*>(p) - base) + 1 : n;
            done++;
            // A start is appended only when the walk passes exactly the next one due, so the list
            // has no gaps. A walk that began beyond that piece adds nothing.
            if (index && pos < n && uint64_t(done) == index->starts.size() * INDEX_STEP)
                index->starts.push_back(uint32_t(pos));
            // A skip that ends at the end finds no unit, except that a
            // trailing delimiter is followed by one (empty) unit.
            if (pos == n && !(done == first && trailing)) missing++;
            continue;
        }
        // At the end: every remaining skip ends there.
        missing += uint64_t(first - done);
        if (trailing) missing--;
        done = first;
    }
    // A position that does not exist in the text must not be remembered as the start of a piece.
    if (missing == 0) storecache(ep, base, n, delimiter, kind, slot, uint64_t(first), pos);

    uint64_t s = pos;
    if (count > 0) pos = nthdelimiter(base, n, pos, delimiter, count);
    uint64_t e = pos;

    // One delimiter goes along with a deleted piece. In a,b,c item 2 is [2, 3) and grows to [2,
    // 4), leaving a,c; item 3 has none after it and takes the one before, leaving a,b.
    if (count > 0 && whole) {
        if (e < n) e++;
        else if (s > 0 && missing == 0) s--;
    }
    if (count > 0 && force && missing) {
        // The context may hold a piece of a larger text.
        uint64_t whole = outer ? std::max<uint64_t>(outer->textlength(), t.length) : t.length;
        if (whole + missing > KStextlimit) {
            KSeerror->addpos(EE_TEXT_TOO_LONG, KSExpression::line, column);
            return false;
        }
        // When delimiters are lacking, s is the end of the range, so for an item of a line the
        // filler goes before the line's end, not at the end of the text.
        uint64_t at = start + s;
        // The text may move here, so base must not be used afterwards. The offsets shift by the
        // filler and mark the empty piece after it.
        ep.insertfill(uint32_t(at), delimiter, uint32_t(missing));
        s += missing;
        e += missing;
    }
    // The end is set first, because both offsets count from the old start.
    end = start + e;
    start = start + s;
    return true;
}

// Narrows the range to whole words. Blanks in front of the text belong to no word, and asking for
// more words than there are gives an empty range or stops at the last word.
bool KSChunk::markwords(KSExecContext& ep, KSChunkRef* part, uint64_t& start, uint64_t& end, bool whole) {
    KSString t = ep.value.textview();
    const char* base = t.ptr + start;
    uint64_t n = end - start;
    int64_t first, count;
    if (!getextents(part, first, count, ep, KSString(base, uint32_t(n)), CT_WORD)) return false;

    // Lines and items keep the first slot for themselves when present.
    uint32_t slot = line ? 1 : 0;
    uint64_t pos = skipblanks(base, n, 0);
    int64_t done = 0;
    if (KSChunkCache* c = findcache(ep, base, n, 0, CACHE_WORD, slot)) {
        // The cache helps only forward; for an earlier word the walk begins at the start of the
        // range again.
        if (int64_t(c->index) <= first) {
            pos = c->offset;
            done = c->index;
        }
    }
    for (; done < first && pos < n; done++) pos = skipblanks(base, n, wordend(base, n, pos, '\n'));
    if (done == first) storecache(ep, base, n, 0, CACHE_WORD, slot, uint64_t(first), pos);

    uint64_t s = pos;
    // Blanks are skipped between words but not after the last: words 1 to 2 of "ab  cd ef" end at
    // 6, after cd.
    for (int64_t j = 0; j < count && pos < n; j++) {
        pos = wordend(base, n, pos, '\n');
        if (j + 1 < count) pos = skipblanks(base, n, pos);
    }
    // When the range asks for too many words, e has run over the blanks at the end. For words 1 to
    // 3 of "ab" with two blanks after it e is 4, and the trimming below brings it back to 2.
    uint64_t e = pos;
    // A deleted word takes the blanks after it along: word 2 of "ab cd ef" grows from [3, 5) to
    // [3, 6), leaving "ab ef". The last word takes blanks before it instead. With a character part
    // the word itself stays, so nothing extra is taken.
    if (count > 0 && whole && !character) {
        uint64_t after = skipblanks(base, n, e);
        if (after < n) {
            e = after;
        } else {
            while (s > 1 && isblankbyte((unsigned char)base[s - 1])) s--;
        }
    } else {
        while (e > s && isblankbyte((unsigned char)base[e - 1])) e--;
    }
    end = start + e;
    start = start + s;
    return true;
}

// Tokens are what the script reader reads; a quoted literal is one token
// without its quotes. The reader works on the text itself, so the offsets of
// its tokens are offsets into the container.
bool KSChunk::marktokens(KSExecContext& ep, KSChunkRef* part, uint64_t& start, uint64_t& end) {
    KSString t = ep.value.textview();
    const char* base = t.ptr + start;
    uint64_t n = end - start;
    KSString range(base, uint32_t(n));
    int64_t first, count;
    if (!getextents(part, first, count, ep, range, CT_TOKEN)) return false;

    KSerrorlock++;
    KSScriptReader sp(range, nullptr, nullptr);
    KSString tok;
    int64_t read = 0;
    while (read <= first && nexttoken(sp, tok)) read++;
    // With too few tokens the range is empty at the end of the text.
    uint64_t s = n, e = n;
    // tok now holds the wanted token. In put "a b" into, token 2 starts at 5, inside the quotes,
    // and ends at 8. A longer range moves e to the end of each further token and stops early when
    // they run out.
    if (read == first + 1) {
        s = uint64_t(tok.ptr - base);
        e = count > 0 ? s + tok.length : s;
        for (int64_t k = 1; k < count && nexttoken(sp, tok); k++) e = uint64_t(tok.ptr - base) + tok.length;
    }
    KSerrorlock--;
    end = start + e;
    start = start + s;
    return true;
}

bool KSChunk::markchars(KSExecContext& ep, KSChunkRef* part, uint64_t& start, uint64_t& end) {
    KSString t = ep.value.textview();
    int64_t first, count;
    if (!getextents(part, first, count, ep, KSString(t.ptr + start, uint32_t(end - start)), CT_CHARACTER))
        return false;
    uint64_t n = end - start;
    uint64_t s = uint64_t(first) < n ? uint64_t(first) : n;
    // The count is compared with what is left instead of being added first, so a huge one cannot
    // overflow. In abc, char 2 to 9 has first 1 and count 8, of which 2 are left, so the range is
    // [1, 3).
    uint64_t e = uint64_t(count) < n - s ? s + uint64_t(count) : n;
    end = start + e;
    start = start + s;
    return true;
}

// Finds the byte range of the piece in ep's text, from the largest part to the smallest. With
// force, lines and items that do not exist are made by inserting delimiters, which changes ep's
// text; with whole, the range takes a separator along, as a delete needs.
bool KSChunk::mark(KSExecContext& ep, uint32_t& sout, uint32_t& eout, bool force, bool whole) {
    ep.gettext();
    if (!ep.value.hastext()) ep.value.setempty();
    uint64_t start = 0, end = ep.value.textlength();
    if (line && !markdelimited(ep, line, CT_LINE, ep.linedelimiter, start, end, force,
                               whole && !item && !word && !character)) {
        KSeerror->addpos(EE_CHUNK_LINE, KSExpression::line, column);
        return false;
    }
    if (!markbelowlines(ep, start, end, force, whole, nullptr)) return false;
    sout = uint32_t(start);
    eout = uint32_t(end);
    return true;
}

// Does the same for a text that can be fetched by lines, so a long text need not be built for a
// few of them. The results are offsets into the full text; less base, they are offsets into what
// ep holds.
bool KSChunk::mark(KSExecContext& ep, uint32_t& sout, uint32_t& eout, bool force, bool whole, KSLineSource& source,
                   uint32_t& base) {
    base = 0;
    if (!line) {
        source.gettext(ep);
        return mark(ep, sout, eout, force, whole);
    }
    auto failed = [&](uint16_t code) {
        KSeerror->addpos(code, KSExpression::line, column);
        return false;
    };
    bool linewhole = whole && !item && !word && !character;
    int64_t extents[2];
    // The line numbers are worked out from the source's own count, before any text is fetched.
    if (!getextents(line, extents[0], extents[1], ep, [&] { return source.countlines(ep); }))
        return failed(EE_CHUNK_LINE);
    uint32_t at = 0;
    bool more = false;
    if (extents[1] > 0 && extents[0] <= int64_t(UINT32_MAX) && source.getlines(ep, extents[0], extents[1], at, more)) {
        // The context holds just the lines.
        base = at;
        uint64_t start = 0, end = ep.value.textlength();
        // The source goes along so that the length limit is checked against the full text, not
        // just the lines held here.
        if (!markbelowlines(ep, start, end, force, whole, &source)) return false;
        start += at;
        end += at;
        if (linewhole) {
            // A delimiter goes along: the one after, else the one before.
            if (more) end++;
            else if (start > 0) start--;
        }
        sout = uint32_t(start);
        eout = uint32_t(end);
        return true;
    }
    source.gettext(ep);
    ep.gettext();
    if (!ep.value.hastext()) ep.value.setempty();
    uint64_t start = 0, end = ep.value.textlength();
    // The extents found above are passed on, so the position expressions are not evaluated twice;
    // a second run could give other values, and any would draw another line.
    if (!markdelimited(ep, line, CT_LINE, ep.linedelimiter, start, end, force, linewhole, extents))
        return failed(EE_CHUNK_LINE);
    if (!markbelowlines(ep, start, end, force, whole, nullptr)) return false;
    sout = uint32_t(start);
    eout = uint32_t(end);
    return true;
}

// Each level narrows the range left by the one before, so the order from item to character
// matters. For char 1 of item 2 of ab,cd the item gives [3, 5) and the character [3, 4).
bool KSChunk::markbelowlines(KSExecContext& ep, uint64_t& start, uint64_t& end, bool force, bool whole,
                             KSLineSource* outer) {
    auto failed = [&](uint16_t code) {
        KSeerror->addpos(code, KSExpression::line, column);
        return false;
    };
    if (item && !markdelimited(ep, item, CT_ITEM, ep.itemdelimiter, start, end, force,
                               whole && !word && !character, nullptr, outer))
        return failed(EE_CHUNK_ITEM);
    if (word && !markwords(ep, word, start, end, whole)) return failed(EE_CHUNK_WORD);
    if (token && !marktokens(ep, token, start, end)) return failed(EE_CHUNK_TOKEN);
    if (character && !markchars(ep, character, start, end)) return failed(EE_CHUNK_CHAR);
    return true;
}

// ---- fixed parts ------------------------------------------------------------------

bool KSChunk::fixedparts(KSVariable* v, KSExecContext& ep, KSFixedParts& out) {
    // Reads the positions of the parts once, so that pickpiece can apply them to many texts. This
    // works only when the container is the variable v itself and the parts are ones pickpiece
    // knows, which leaves out tokens. When the answer is false, out may be partly filled and must
    // not be used.
    if (!v || !source || desttype != CD_EXPRESSION || destvar || url || hasobjectparts() || token || marked)
        return false;
    if (source->operandkind != OK_VARIABLE || source->getvar() != v) return false;
    // A position read as position() reads it, once: nothing it reads can
    // change while the keys are taken.
    auto fixed = [&](KSExpression* e, int64_t& at) {
        // Only literals and variables qualify, since evaluating them runs nothing that could
        // change a later position.
        if (!e || !(e->operandkind == OK_NUMBER || (e->operandkind == OK_VARIABLE && e->getvar()))) return false;
        double d;
        if (!e->evalnumber(ep, d)) return false;
        if (std::isnan(d)) d = 0;
        d = std::trunc(ksroundhalfaway(d));
        if (d > MAX_POSITION) d = MAX_POSITION;
        if (d < -MAX_POSITION) d = -MAX_POSITION;
        at = int64_t(d);
        return true;
    };
    out.count = 0;
    // Largest first, the order in which pickpiece narrows.
    const std::pair<KSChunkRef*, uint32_t> levels[] = {
        {line, CT_LINE}, {item, CT_ITEM}, {word, CT_WORD}, {character, CT_CHARACTER}};
    for (const auto& [part, level] : levels) {
        if (!part) continue;
        KSFixedParts::Part& p = out.parts[out.count++];
        p.level = level;
        p.kind = part->kind;
        switch (part->kind) {
        case CT_EXPRESSION:
            if (!fixed(part->start, p.first)) return false;
            break;
        case CT_RANGE:
            if (!fixed(part->start, p.first) || !fixed(part->end, p.last)) return false;
            break;
        case CT_FIRST: case CT_SECOND: case CT_THIRD: case CT_FOURTH: case CT_FIFTH:
        case CT_SIXTH: case CT_SEVENTH: case CT_EIGHTH: case CT_NINTH: case CT_TENTH:
        case CT_LAST:
        case CT_MIDDLE:
            break;
        default:
            // any must be drawn afresh for each text, so it cannot be fixed, nor can an unknown
            // kind.
            return false;
        }
    }
    return out.count > 0;
}

// The same narrowing as mark without force or whole: the extents as
// getextents works them out, then markdelimited, markwords and markchars
// in turn, without their caches (each text is met once).
KSString KSChunk::pickpiece(KSExecContext& ep, KSString text, const KSFixedParts& parts) {
    // The piece is a view into the given text, without a copy, so it is valid only as long as that
    // text is. Each round narrows the text for the next part.
    for (uint32_t i = 0; i < parts.count; i++) {
        const KSFixedParts::Part& p = parts.parts[i];
        const char* base = text.ptr;
        uint64_t n = text.length;
        int64_t units = -1;
        auto nunits = [&]() {
            if (units < 0) units = countunits(ep, text, p.level);
            return units;
        };
        int64_t first = 0, count = 1;
        switch (p.kind) {
        case CT_EXPRESSION:
            first = p.first >= 0 ? p.first - 1 : p.first + nunits();
            break;
        case CT_RANGE: {
            first = p.first >= 0 ? p.first - 1 : p.first + nunits();
            int64_t last = p.last >= 0 ? p.last : nunits() + p.last + 1;
            count = last - first;
            break;
        }
        case CT_LAST:
            first = nunits() - 1;
            break;
        case CT_MIDDLE:
            first = nunits() / 2;
            break;
        default:
            first = p.kind - CT_FIRST;
            break;
        }
        if (first < 0) {
            count += first;
            first = 0;
        }
        // Nothing can be picked from an empty piece, so smaller parts need not be looked at.
        if (count <= 0) return KSString(base, 0);
        uint64_t s, e;
        if (p.level == CT_CHARACTER) {
            s = uint64_t(first) < n ? uint64_t(first) : n;
            e = uint64_t(count) < n - s ? s + uint64_t(count) : n;
        } else if (p.level == CT_WORD) {
            uint64_t pos = skipblanks(base, n, 0);
            for (int64_t done = 0; done < first && pos < n; done++)
                pos = skipblanks(base, n, wordend(base, n, pos, '\n'));
            s = pos;
            for (int64_t j = 0; j < count && pos < n; j++) {
                pos = wordend(base, n, pos, '\n');
                if (j + 1 < count) pos = skipblanks(base, n, pos);
            }
            e = pos;
            while (e > s && isblankbyte((unsigned char)base[e - 1])) e--;
        } else {
            char d = p.level == CT_LINE ? ep.linedelimiter : ep.itemdelimiter;
            uint64_t pos = 0;
            // Delimiters that do not exist are not counted here as nothing is stored: a piece past
            // the end is simply empty at n.
            for (int64_t done = 0; done < first && pos < n; done++) {
                const void* q = std::memchr(base + pos, d, n - pos);
                pos = q ? uint64_t(static_cast<const char*>(q) - base) + 1 : n;
            }
            s = pos;
            e = nthdelimiter(base, n, pos, d, count);
        }
        text = KSString(base + s, uint32_t(e - s));
    }
    return text;
}

// ---- evaluation ------------------------------------------------------------------

void KSChunk::seturlresult(const char* result) {
    // A null result leaves the result variable as it was.
    if (result && KSresultvar) KSresultvar->copytext(KSString(result));
}

// Puts the container's value into ep. A plain operand comes first, then a variable, then a url;
// whatever is left is an object and needs the hook.
KSExecStatus KSChunk::evalcontainer(KSExecContext& ep) {
    if (source && !url && !hasobjectparts()) {
        if (source->eval(ep) != ES_NORMAL) {
            KSeerror->addpos(EE_CHUNK_SOURCE, KSExpression::line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (destvar) {
        if (destvar->eval(ep) != ES_NORMAL) {
            KSeerror->addpos(EE_CHUNK_URL, KSExpression::line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (url) {
        if (!url->start || url->start->eval(ep) != ES_NORMAL) {
            KSeerror->addpos(EE_CHUNK_URL, KSExpression::line, column);
            return ES_ERROR;
        }
        seturlresult(ksresolveurlpath(ep));
        // The contents of a url are the container unless they name an
        // object (a stack file), which the object model decides.
        if (!hasobjectparts() && !KSchunkobjects.gettext) return ES_NORMAL;
    }
    if (KSchunkobjects.gettext) return KSchunkobjects.gettext(*this, ep);
    KSeerror->addpos(EE_CHUNK_NO_OBJECT, KSExpression::line, column);
    return ES_ERROR;
}

KSExecStatus KSChunk::evaltext(KSExecContext& ep) {
    uint32_t s, e;
    if (!mark(ep, s, e, false, false)) {
        KSeerror->addpos(EE_CHUNK_MARK, KSExpression::line, column);
        return ES_ERROR;
    }
    // A slice of the container's text: no copy.
    ep.value.narrow(s, e);
    return ES_NORMAL;
}

KSExecStatus KSChunk::eval(KSExecContext& ep) {
    // Text parts of an object's text: the object side marks them.
    bool object = !destvar && !url && !(source && !hasobjectparts());
    if (object && hastextparts() && KSchunkobjects.getpiece) return KSchunkobjects.getpiece(*this, ep);
    if (evalcontainer(ep) != ES_NORMAL) return ES_ERROR;
    if (!hastextparts()) return ES_NORMAL;
    if (evaltext(ep) != ES_NORMAL) {
        KSeerror->add(EE_CHUNK_OF_VALUE, KSExpression::line, column, ep.gettext());
        return ES_ERROR;
    }
    return ES_NORMAL;
}

KSExecStatus KSChunk::count(uint32_t type, uint32_t othertype, KSExecContext& ep) {
    if (type > CT_FIELD) {
        if (eval(ep) != ES_NORMAL) return ES_ERROR;
        KSString t = ep.gettext();
        // Empty text has 0 lines and items for a script, although countunits gives 1 for it.
        ep.setnumber(t.length ? double(countunits(ep, t, type)) : 0.0);
        return ES_NORMAL;
    }
    if (KSchunkobjects.count) return KSchunkobjects.count(*this, type, othertype, ep);
    KSeerror->addpos(EE_CHUNK_NO_OBJECT, KSExpression::line, column);
    return ES_ERROR;
}

bool KSChunk::getobj(KSExecContext& ep, KSObject*& obj, uint32_t& partid, bool recurse) {
    obj = nullptr;
    partid = 0;
    if (KSchunkobjects.getobj) return KSchunkobjects.getobj(*this, ep, obj, partid, recurse);
    // A chunk that names no object just gives false; an error is added only when an object was
    // asked for and cannot be had.
    if (hasobjectparts() || desttype >= CD_ME) KSeerror->addpos(EE_CHUNK_NO_OBJECT, KSExpression::line, column);
    return false;
}

KSExecStatus KSChunk::getprop(uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (KSchunkobjects.getprop) return KSchunkobjects.getprop(*this, which, ep, key, effective);
    KSeerror->addpos(EE_CHUNK_NO_OBJECT, KSExpression::line, column);
    return ES_ERROR;
}

KSExecStatus KSChunk::setprop(uint32_t which, KSExecContext& ep, KSString name, KSString key, bool effective) {
    if (KSchunkobjects.setprop) return KSchunkobjects.setprop(*this, which, ep, name, key, effective);
    KSeerror->addpos(EE_CHUNK_NO_OBJECT, KSExpression::line, column);
    return ES_ERROR;
}

KSExecStatus KSChunk::changeprop(KSExecContext& ep, uint32_t which, bool value) {
    if (KSchunkobjects.changeprop) return KSchunkobjects.changeprop(*this, ep, which, value);
    KSeerror->addpos(EE_MENU_MARK, KSExpression::line, column);
    return ES_ERROR;
}

// ---- destinations -----------------------------------------------------------------

KSVarref* KSChunk::plainvarref() const {
    // Null unless the chunk is a whole variable: a key or a text part means that only a piece of
    // its value is meant.
    return !destvar || destvar->haskey() || hastextparts() ? nullptr : destvar;
}

KSVariable* KSChunk::plainvariable() const {
    KSVarref* ref = plainvarref();
    return ref ? ref->resolve() : nullptr;
}

// Stores ep's value into, before or after the piece. Without text parts a variable or url can be
// written directly; otherwise the container is fetched, marked, changed and stored back as a
// whole.
KSExecStatus KSChunk::set(KSExecContext& ep, uint32_t prep) {
    if (!destvar && (!url || hasobjectparts() || desttype >= CD_ME)) {
        if (KSchunkobjects.set) return KSchunkobjects.set(*this, ep, prep);
        KSeerror->addpos(EE_CHUNK_PUT_OBJECT, KSExpression::line, column);
        return ES_ERROR;
    }
    auto failed = [&](uint16_t code) {
        KSeerror->addpos(code, KSExpression::line, column);
        return ES_ERROR;
    };
    bool text = hastextparts();
    if (destvar) destvar->dropnameref();

    // The old contents are not needed when the whole container is replaced, so they are not read.
    if (!text && prep == PT_INTO) {
        if (destvar) return destvar->set(ep, false) == ES_NORMAL ? ES_NORMAL : failed(EE_CHUNK_STORE);
        KSExecContext uc(ep);
        if (!url->start || url->start->eval(uc) != ES_NORMAL) return failed(EE_CHUNK_POSITION);
        seturlresult(ksputurl(uc, ep));
        return ES_NORMAL;
    }
    if (destvar && !text && prep == PT_AFTER)
        return destvar->set(ep, true) == ES_NORMAL ? ES_NORMAL : failed(EE_CHUNK_STORE);

    // A number goes in as its text under the numberFormat.
    if (!ep.num2str()) return failed(EE_CHUNK_STORE);
    KSExecContext cc(ep);
    KSExecContext uc(ep);
    if (destvar) {
        if (destvar->eval(cc) != ES_NORMAL) return failed(EE_CHUNK_DEST_VAR);
    } else {
        if (!url->start || url->start->eval(uc) != ES_NORMAL) return failed(EE_CHUNK_POSITION);
        uc.gettext();
        // cc starts from a copy of the address, because resolving replaces it with the contents,
        // and uc must still hold the address for the store at the end.
        cc.value = uc.value;
        seturlresult(ksresolveurlpath(cc));
    }
    cc.gettext();
    if (!cc.value.hastext()) cc.value.setempty();
    // Marking may insert delimiters; comparing with this length later tells whether it did.
    uint32_t before = cc.value.textlength();
    uint32_t s, e;
    // Lines and items that do not exist are made here: putting x into item 4 of a first gives a,,,
    // with s and e at 4, and then a,,,x.
    if (!mark(cc, s, e, true, false)) return failed(EE_CHUNK_MARK);
    KSString v = ep.gettext();

    // The same number of bytes into a variable's own text: overwrite in place.
    if (destvar && prep == PT_INTO && cc.value.textlength() == before && e - s == v.length &&
        !destvar->haskey() && !KSnwatchvars) {
        KSVariable* var = destvar->resolve();
        // Names that begin with $ and the name msg are kept from the shortcut and take the full
        // store below.
        bool plain = var && !(var->name.length && var->name.ptr[0] == '$') &&
                     !(var->name.length == 3 && kscomparenocase(var->name.ptr, "msg", 3) == 0);
        // The offsets were found in cc's copy, so they are used on the variable only if it holds
        // text of the same length.
        if (plain && var->value.hastext() && var->value.textlength() == before) {
            cc.value.clear();  // the variable may then be the text's only holder
            if (v.length) std::memmove(var->value.mutabletext() + s, v.ptr, v.length);
            return ES_NORMAL;
        }
    }

    switch (prep) {
    case PT_BEFORE:
        // The range shrinks to a point, so nothing is replaced. For item 2 of a,b,c, before
        // inserts at 2 and after at 3.
        e = s;
        break;
    case PT_AFTER:
        s = e;
        break;
    case PT_INTO:
        break;
    default:
        std::fputs("KSChunk: ERROR bad prep in gets\n", stderr);
        break;
    }
    // Worked out in 64 bits, so that a sum beyond 32 bits is refused rather than wrapping to a
    // small length.
    if (uint64_t(cc.value.textlength()) - (e - s) + v.length > KStextlimit) {
        failed(EE_TEXT_TOO_LONG);
        return failed(EE_CHUNK_STORE);
    }
    cc.replace(v, s, e);
    if (destvar) return destvar->set(cc, false) == ES_NORMAL ? ES_NORMAL : failed(EE_CHUNK_STORE);
    seturlresult(ksputurl(uc, cc));
    return ES_NORMAL;
}

// Handles pieces of a variable here; anything else, including a whole variable, goes to the hook.
KSExecStatus KSChunk::del(KSExecContext& ep) {
    if (destvar && hastextparts()) {
        KSExecContext cc(ep);
        if (destvar->eval(cc) != ES_NORMAL) {
            KSeerror->addpos(EE_CHUNK_DEST_VAR, KSExpression::line, column);
            return ES_ERROR;
        }
        uint32_t s, e;
        // Nothing is created for a piece that does not exist: item 9 of a,b marks an empty range
        // at the end, and the text stays as it is. An existing piece takes its separator along.
        if (!mark(cc, s, e, false, true)) {
            KSeerror->addpos(EE_CHUNK_MARK, KSExpression::line, column);
            return ES_ERROR;
        }
        cc.replace(KSString(), s, e);
        if (destvar->set(cc, false) != ES_NORMAL) {
            KSeerror->addpos(EE_CHUNK_STORE, KSExpression::line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (KSchunkobjects.del) return KSchunkobjects.del(*this, ep);
    KSeerror->addpos(EE_CHUNK_NO_OBJECT, KSExpression::line, column);
    return ES_ERROR;
}
