#include "commands/visualcmd.h"

#include <cstring>
#include <string>
#include <utility>

#include "object/effect.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/textconvert.h"
#include "script/varref.h"

namespace {

// The current token as an effect word (a word, or a quoted literal holding
// one); false when it is none.
bool effectword(KSScriptReader& sp, KSCharClass type, uint32_t& which) {
    const KSToken* te = nullptr;
    if (type == CC_WORD) {
        if (sp.lookup(KT_VISUAL, te) != PS_NORMAL) return false;
    } else {
        std::string word = sp.gettoken().str();
        for (char& c : word)
            c = char(kstolower((unsigned char)c));
        te = kslookuptoken(KT_VISUAL, word.c_str());
        if (!te) return false;
    }
    which = te->which;
    return true;
}

// "else" ends the statement inside a one-line if.
bool iselse(KSScriptReader& sp, KSCharClass type) {
    const KSToken* te = nullptr;
    return type == CC_WORD && sp.lookup(KT_COMMAND, te) == PS_NORMAL && te->type == TT_ELSE;
}

// The current word names nothing an expression knows: no effect word, no
// keyword, constant, variable or function call; as a name it would only be
// an unquoted literal, which is no effect.
bool unknownword(KSScriptReader& sp) {
    const KSToken* te = nullptr;
    if (sp.lookup(KT_VISUAL, te) == PS_NORMAL || sp.lookup(KT_FACTOR, te) == PS_NORMAL) return false;
    // "it" is made on first use.
    if (std::strcmp(sp.gettokenbuffer(), "it") == 0) return false;
    KSExpression* constant = nullptr;
    if (sp.lookupconstant(&constant) == PS_NORMAL) {
        delete constant;
        return false;
    }
    KSScriptReader look(sp);
    KSCharClass type;
    if (look.next(type) == PS_NORMAL && (type == CC_LPAREN || type == CC_LBRACK)) return false;
    KSVarref* ref = nullptr;
    KSHandler* h = sp.gethandler();
    if (h && h->findvar(sp.gettoken(), &ref) == PS_NORMAL) {
        delete ref;
        return false;
    }
    return true;
}

bool isdirection(uint32_t w) { return w >= VE_CLOSE && w <= VE_TOP; }
bool isspeed(uint32_t w) { return w == VE_VERY || (w >= VE_SLOW && w <= VE_FAST); }
bool isimage(uint32_t w) { return w >= VE_BLACK && w <= VE_WHITE; }

}  // namespace

KSVisual::~KSVisual() {
    delete name;
    delete sound;
    for (Parameter& p : parameters)
        delete p.value;
}

KSReaderStatus KSVisual::readwords(KSScriptReader& sp, Codes& codes, KSExpression** name, bool& withfollows) {
    withfollows = false;
    sp.skipword("effect");
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_VISUAL);
    uint32_t word = 0;
    if ((type == CC_WORD || type == CC_QUOTE) && effectword(sp, type, word) && word != VE_EFFECT) codes.effect = word;
    if (name) {
        if (type == CC_WORD && unknownword(sp)) return ksparseerror(sp, PE_VISUAL);
        sp.backup();
        if (ksparseexpression(sp, false, false, *name) != PS_NORMAL) return ksparseerror(sp, PE_VISUAL);
    }
    for (;;) {
        KSReaderPosition pos = sp.getposition();
        st = sp.next(type);
        if (st == PS_ERROR) return PS_ERROR;
        if (st != PS_NORMAL || (type != CC_WORD && type != CC_QUOTE)) {
            sp.setposition(pos);
            return PS_NORMAL;
        }
        if (!effectword(sp, type, word)) {
            if (iselse(sp, type)) {
                sp.setposition(pos);
                return PS_NORMAL;
            }
            return ksparseerror(sp, PE_VISUAL);
        }
        if (word == VE_WITH) {
            withfollows = true;
            return PS_NORMAL;
        }
        if (isdirection(word)) {
            if (codes.direction != 0) return ksparseerror(sp, PE_VISUAL_DIRECTION);
            codes.direction = word;
        } else if (isspeed(word)) {
            // "very" waits for the speed it qualifies: very fast, or very
            // slow for any other.
            if (codes.speed == VE_VERY) codes.speed = word == VE_FAST ? VE_VERY_FAST : VE_VERY_SLOW;
            else codes.speed = word;
        } else if (isimage(word)) {
            codes.image = word;
        }
        // Effect words after the first, "to", "from" and "option" read as
        // English only.
    }
}

KSReaderStatus KSVisual::parseparameters(KSScriptReader& sp) {
    do {
        KSReaderPosition pos = sp.getposition();
        KSCharClass type;
        if (sp.next(type) != PS_NORMAL || type != CC_WORD) {
            sp.setposition(pos);
            return ksparseerror(sp, PE_VISUAL_PARAMETER);
        }
        Parameter p;
        p.name = sp.gettoken().str();
        p.byid = sp.skipword("id");
        KSExpression* value = nullptr;
        if (ksparseexpression(sp, true, false, value) != PS_NORMAL) {
            delete value;
            return ksparseerror(sp, PE_VISUAL_PARAMETER);
        }
        p.value = value;
        parameters.push_back(std::move(p));
    } while (sp.skipword("and"));
    return PS_NORMAL;
}

KSReaderStatus KSVisual::parse(KSScriptReader& sp) {
    initpoint(sp);
    bool withfollows = false;
    if (readwords(sp, codes, &name, withfollows) != PS_NORMAL) return PS_ERROR;
    if (!withfollows) return PS_NORMAL;
    if (sp.skipword("sound")) {
        if (ksparseexpression(sp, true, false, sound) != PS_NORMAL) return ksparseerror(sp, PE_VISUAL);
        if (!sp.skipword("and")) return PS_NORMAL;
    }
    return parseparameters(sp);
}

KSExecStatus KSVisual::exec(KSExecContext& ep) {
    auto fail = [this] {
        KSeerror->addpos(EE_VISUAL, line, column);
        return ES_ERROR;
    };
    KSEffect record;
    KSExecContext ctx(ep);
    if (name->eval(ctx) != ES_NORMAL) return fail();
    record.name = ctx.gettext().str();

    // The name's own words (a variable may hold "wipe left very fast") add
    // to the codes the statement read; they go into this record only, so
    // every run starts again from the statement's words.
    Codes words = codes;
    KSerrorlock++;
    {
        KSScriptReader reader{KSString(record.name)};
        bool withfollows;
        readwords(reader, words, nullptr, withfollows);
    }
    KSerrorlock--;

    if (sound) {
        KSExecContext sc(ep);
        if (sound->eval(sc) != ES_NORMAL) return fail();
        record.sound = sc.gettext().str();
    }
    for (const Parameter& p : parameters) {
        KSExecContext pc(ep);
        if (p.value->eval(pc) != ES_NORMAL) return fail();
        std::string value = pc.gettext().str();
        record.parameters.emplace_back(p.name, p.byid ? "id " + value : value);
    }
    record.code = words.effect;
    record.direction = words.direction;
    record.speed = words.speed;
    record.image = words.image;
    KSeffects.push_back(std::move(record));
    return ES_NORMAL;
}

KSStatement* ksnewvisualcommand(int32_t id) { return id == CMD_VISUAL ? new KSVisual() : nullptr; }
