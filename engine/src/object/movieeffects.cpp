/*
 * Translates between the media framework's effect list and the text scripts use for it. The cached
 * list feeds the name listing and the lookup, which tries a listed name, then the bare wipe type
 * with a direction, then a Base64 description. The encoder and the description reader share one
 * atom layout, so a change to either must be matched in the other. The last two forms end in a
 * check that the framework lists the number.
 */
#include "object/movieeffects.h"

#include <cctype>
#include <cstring>

#include "object/globalproperties.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {

// The wipe numbers the direction words choose for the bare type.
constexpr uint32_t WIPE_LEFT_RIGHT = 1;
constexpr uint32_t WIPE_TOP_BOTTOM = 2;
constexpr uint32_t WIPE_IRIS = 101;

void put32(std::string& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(char(uint8_t(v >> shift)));
}

// The caller must make sure four bytes exist from this offset. The uint8_t casts keep bytes above
// 127 from sign-extending into the higher ones.
uint32_t get32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

void putatom(std::string& b, const char* type, const std::string& data) {
    // The length counts its own 8-byte heading, so four bytes of data give 12, the size the reader
    // demands of "what" and "wpID".
    put32(b, uint32_t(8 + data.size()));
    b.append(type, 4);
    b += data;
}

bool sameletters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// The wipe of a decoded description: its "what" must be the wipes' type
// and its "wpID" a wipe number. Every length is checked against what is
// there.
bool readdescription(const std::string& block, uint32_t& id) {
    if (block.size() <= 8 || block.compare(4, 4, "qtfx") != 0) return false;
    std::string what;
    bool hasid = false;
    size_t at = 8;
    while (block.size() - at >= 8) {
        const uint32_t size = get32(block, at);
        // A size below 8 could stall the loop, and one beyond the rest would make the unsigned
        // subtraction in its condition wrap.
        if (size < 8 || size > block.size() - at) return false;
        const std::string type = block.substr(at + 4, 4);
        if (type == "what" && size == 12) what = block.substr(at + 8, 4);
        if (type == "wpID" && size == 12) {
            id = get32(block, at + 8);
            hasid = true;
        }
        at += size;
    }
    return what == MOVIE_WIPE_TYPE && hasid;
}

} // namespace

const std::vector<KSMediaEffect>& ksmovieeffects() {
    static std::vector<KSMediaEffect> table;
    static const std::vector<KSMediaEffect> none;
    // Tested on each call, so the setting hides the list without discarding the cached table.
    if (KSdontuseqt) return none;
    // Built once the framework has answered with its effects.
    if (table.empty() && KSmediaservices.effects) table = KSmediaservices.effects();
    return table;
}

std::string ksmovieeffectnames() {
    std::string names;
    for (const KSMediaEffect& e : ksmovieeffects()) {
        if (!names.empty()) names.push_back('\n');
        names += e.name;
    }
    return names;
}

std::string ksmovieeffectdescription(const KSMediaEffect& effect) {
    std::string atoms;
    putatom(atoms, "what", MOVIE_WIPE_TYPE);
    std::string id;
    put32(id, effect.id);
    putatom(atoms, "wpID", id);
    putatom(atoms, "name", effect.name);
    std::string block;
    // With a four-letter name the atoms take 12 + 12 + 12 = 36 bytes, so the length written is 44.
    put32(block, uint32_t(atoms.size() + 8));
    block += "qtfx";
    block += atoms;
    KSExecContext ctx;
    ctx.copysvalue(KSString(block.data(), uint32_t(block.size())));
    ksbase64encode(ctx);
    std::string text = ctx.getstring();
    std::string line;
    for (char c : text)
        if (c != '\n') line.push_back(c);
    return line;
}

bool ksmovieeffectfind(const std::string& name, uint32_t direction, uint32_t& id, bool& reversed) {
    reversed = false;
    const std::vector<KSMediaEffect>& effects = ksmovieeffects();
    if (effects.empty() || name.empty()) return false;
    // Listed names come first, so an effect named like the wipe type wins over the type itself.
    for (const KSMediaEffect& e : effects)
        if (sameletters(e.name, name)) {
            id = e.id;
            return true;
        }
    if (sameletters(name, MOVIE_WIPE_TYPE)) {
        switch (direction) {
        case VE_DOWN:
        case VE_UP:
            id = WIPE_TOP_BOTTOM;
            reversed = direction == VE_UP;
            break;
        case VE_OPEN:
        case VE_CLOSE:
            id = WIPE_IRIS;
            reversed = direction == VE_CLOSE;
            break;
        default:
            id = WIPE_LEFT_RIGHT;
            reversed = direction == VE_LEFT;
            break;
        }
    } else {
        KSExecContext ctx;
        ctx.copysvalue(KSString(name.data(), uint32_t(name.size())));
        ksbase64decode(ctx);
        if (!readdescription(ctx.getstring(), id)) return false;
    }
    // Only a wipe the framework has.
    for (const KSMediaEffect& e : effects)
        if (e.id == id) return true;
    // The id may already have been overwritten here, so it means something only when the result is
    // true.
    return false;
}
