/*
 * Parses property expressions, then gets or sets what they name. parse settles the meaning once,
 * in which, function, counttype, target and the custom fields; eval and set branch on those
 * fields, and the order of their tests matters. The class of a property decides whether parse
 * looks for an object and whether a request later goes to KSpropertyhooks or to the target chunk.
 * A property word that proves to be a plain variable is kept in customvar, and eval and set pass
 * straight on to it. resolvechunk works apart from the rest: it finds the object that a text
 * names.
 */
#include "property.h"

#include "chunk.h"
#include "error.h"
#include "handler.h"
#include "keywords.h"
#include "parser.h"
#include "scriptreader.h"
#include "varref.h"

// Entries may be null: eval and set test the one they need and report an error rather than call
// it.
KSPropertyHooks KSpropertyhooks;

namespace {

// Added to a modifier's code so that which holds two words at once: "long system" is P_LONG + 2000
// and "working" is P_WORKING + 1000.
constexpr uint32_t MODIFIER_ENGLISH = 1000; // also "working"
constexpr uint32_t MODIFIER_SYSTEM = 2000;

bool inrange(uint32_t n, uint32_t a, uint32_t b) {
    return n >= a && n <= b;
}

// Reads the next token and, when it is a word in the factor table, its row.
KSReaderStatus nextkeyword(KSScriptReader& sp, KSCharClass& type, const KSToken*& te) {
    // Stays null for a token that is not a word, so callers have to recognise a "(" by its type.
    te = nullptr;
    KSReaderStatus st = sp.next(type);
    if (st == PS_NORMAL && type == CC_WORD) sp.lookup(KT_FACTOR, te);
    return st;
}

bool isproperty(const KSToken* te, uint32_t which) {
    return te && te->type == TT_PROPERTY && te->which == which;
}

// A chunk that stopped before its first part names nothing.
bool nameschunk(const KSChunk* c) {
    return c->hasobjectparts() || c->hastextparts() || c->url || c->source || c->destvar ||
           c->desttype > CD_PENDING;
}

} // namespace

// PC_OBJECT is what remains after both lists, so a property that works without an object must
// stand in one of them. The first list wins for a code found in both. parse and isglobalread both
// rely on this answer, so that what was parsed fits how it is run.
KSPropertyClass kspropertyclass(uint32_t n) {
    if (inrange(n, P_CASE_SENSITIVE, P_LINE_DELIMITER) ||
        inrange(n, P_WHOLE_MATCHES, P_MOVE_SPEED) || n == P_DEFAULT_STACK ||
        inrange(n, P_LOCK_COLORMAP, P_LOCK_RECENT) ||
        inrange(n, P_BEEP_LOUDNESS, P_BEEP_DURATION) || inrange(n, P_DEFAULT_FOLDER, P_TOOL) ||
        n == P_EDIT_SCRIPTS || n == P_COLOR_WORLD ||
        inrange(n, P_ALLOW_KEY_IN_FIELD, P_DEFAULT_MENUBAR) || n == P_JPEG_QUALITY ||
        inrange(n, P_EMACS_KEY_BINDINGS, P_WINDOW_BOUNDING_RECT) ||
        inrange(n, P_RECORDING, P_STACKS_IN_USE) || n == P_BRUSH || n == P_CENTERED ||
        n == P_ERASER || n == P_GRID || n == P_GRID_SIZE || n == P_MULTIPLE || n == P_MULTI_SPACE ||
        n == P_SLICES || n == P_SPRAY || n == P_USER_LEVEL || n == P_USER_MODIFY ||
        n == P_TOOLTIP_DELAY || n == P_ALLOW_FIELD_REDRAW || n == P_WNT_RUNTIME_BEHAVIOUR)
        return PC_GLOBAL;
    if (n == P_NUMBER_FORMAT || n == P_EDIT_BACKGROUND || n == P_STACK_FILES ||
        n == P_LOCK_SCREEN || n == P_PLAY_LOUDNESS || n == P_PLAY_DESTINATION ||
        n == P_EDIT_MENUS || n == P_PEN_WIDTH || n == P_PEN_HEIGHT || n == P_ACCENT_COLOR ||
        n == P_PAINT_COMPRESSION || inrange(n, P_LINK_COLOR, P_UNDERLINE_LINKS) ||
        n == P_THIRD_COLOR || inrange(n, P_BRUSH_COLOR, P_FILL_BACK) || n == P_FILLED ||
        n == P_LINE_SIZE || inrange(n, P_PEN_COLOR, P_PEN_BACK) || n == P_POLY_SIDES ||
        inrange(n, P_ROUND_ENDS, P_TEXT_STYLE) || n == P_RECENT_CARDS || n == P_RECENT_NAMES ||
        n == P_MENUBAR || n == P_ICON || inrange(n, P_START_ANGLE, P_ROUND_RADIUS) || n == P_DASHES)
        return PC_EITHER;
    return PC_OBJECT;
}

// Also frees what a failed parse left behind, such as a partial key or target; the parse methods
// therefore return without cleaning up.
KSProperty::~KSProperty() {
    delete target;
    delete customvar;
    delete customkey;
}

// ---- parse ---------------------------------------------------------------------

KSReaderStatus KSProperty::parsekey(KSScriptReader& sp, uint16_t parsecode, uint16_t bracketcode) {
    // Without a "[" the token goes back and the answer is PS_NO_MATCH, which callers accept
    // because the key is optional. They must test for PS_ERROR, not for anything but PS_NORMAL.
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st != PS_NORMAL || type != CC_LBRACK) {
        if (st == PS_NORMAL) sp.backup();
        return st == PS_ERROR ? PS_ERROR : PS_NO_MATCH;
    }
    // Items are on, so a comma inside the brackets becomes part of one key.
    if (ksparseexpression(sp, false, true, customkey) != PS_NORMAL) {
        KSperror->addsp(parsecode, sp);
        return PS_ERROR;
    }
    if (sp.next(type) != PS_NORMAL || type != CC_RBRACK) {
        KSperror->addsp(bracketcode, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

// After a modifier: "the long name", "the english date", "the working
// screenrect". Leaves `function` set when a function word follows.
KSReaderStatus KSProperty::parsemodifier(KSScriptReader& sp) {
    KSCharClass type;
    const KSToken* te = nullptr;
    auto fail = [&](uint16_t code) {
        KSperror->addsp(code, sp);
        return PS_ERROR;
    };
    // Folds a second modifier into which. "the system date" gives P_SYSTEM + 2000, "the long
    // system date" P_LONG + 2000 and "the short english date" P_SHORT + 1000. "internet" as second
    // word replaces the first one altogether.
    if (which == P_SYSTEM) {
        which += MODIFIER_SYSTEM;
    } else {
        KSReaderStatus st = nextkeyword(sp, type, te);
        if (st == PS_ERROR) return PS_ERROR;
        bool taken = true;
        if (isproperty(te, P_SYSTEM))
            which += MODIFIER_SYSTEM;
        else if (which <= P_INTERNET && (isproperty(te, P_ENGLISH) || isproperty(te, P_WORKING)))
            which += MODIFIER_ENGLISH;
        else if (which <= P_INTERNET && isproperty(te, P_INTERNET))
            which = P_INTERNET;
        else
            taken = false;
        // The word read was no second modifier, so it goes back to be read below as the thing
        // modified. "english" or "working" standing alone still gets its 1000, which the test for
        // the screen rectangles relies on.
        if (!taken) {
            if (st == PS_NORMAL) sp.backup();
            if (which == P_ENGLISH || which == P_WORKING) which += MODIFIER_ENGLISH;
        }
    }

    KSReaderStatus st = nextkeyword(sp, type, te);
    if (st != PS_NORMAL) return st == PS_ERROR ? PS_ERROR : fail(PE_MODIFIER_END);
    if (!te) return fail(PE_MODIFIER_WORD);
    if (te->type == TT_FUNCTION) {
        // Only these functions take a modifier; any other is an error.
        switch (te->which) {
        case FN_DATE:
        case FN_DATE_FORMAT:
        case FN_DIRECTORIES:
        case FN_FILES:
        case FN_MILLISECONDS:
        case FN_MONTH_NAMES:
        case FN_SCREEN_RECT:
        case FN_SCREEN_RECTS:
        case FN_SECONDS:
        case FN_TICKS:
        case FN_TIME:
        case FN_WEEKDAY_NAMES:
            break;
        default:
            return fail(PE_MODIFIER_FUNCTION);
        }
        function = int32_t(te->which);
        // Both need "working" alone in front. The plural is recoded as P_LONG + 1000 with
        // FN_SCREEN_RECT, so the hook sees one function and tells the two forms apart by which.
        if (function == FN_SCREEN_RECT || function == FN_SCREEN_RECTS) {
            if (which != P_WORKING + MODIFIER_ENGLISH) return fail(PE_FUNCTION_PARAM);
            if (function == FN_SCREEN_RECTS) {
                which = P_LONG + MODIFIER_ENGLISH;
                function = FN_SCREEN_RECT;
            }
        } else if (which == P_INTERNET && function != FN_DATE) {
            return fail(PE_FUNCTION_PARAM);
        }
        return PS_NORMAL;
    }
    if (te->type != TT_PROPERTY) return fail(PE_MODIFIED_PROPERTY);
    // A short to long modifier and the property add up to one code: "the long name" is P_LONG +
    // P_NAME.
    if (te->which == P_NAME || te->which == P_ID || te->which == P_OWNER) {
        // Other modifiers keep their own code: the object answers no such
        // property when it is read.
        if (which >= P_SHORT && which <= P_LONG) which += te->which;
        return PS_NORMAL;
    }
    return fail(PE_MODIFIED_PROPERTY);
}

// "the number of <chunks> [of container]". PS_NO_MATCH when no plural word
// follows: the number property of an object.
KSReaderStatus KSProperty::parsecount(KSScriptReader& sp) {
    // Kept so that PS_NO_MATCH leaves the reader where it was, and parsetarget can read the same
    // words as an object.
    KSReaderPosition start = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    KSReaderStatus st = nextkeyword(sp, type, te);
    if (st == PS_ERROR) return PS_ERROR;
    if (te && te->type == TT_CLASS) {
        counttype = int32_t(te->which);
        if (counttype == CT_MARKED && sp.skiptoken(KT_FACTOR, TT_CLASS, CT_CARD) == PS_ERROR)
            return PS_ERROR;
    } else if (te && te->type == TT_CHUNK && (te->which == CT_CARD || te->which == CT_BACKGROUND)) {
        // "card buttons", "background fields": the controls of one layer.
        uint32_t layer = te->which;
        // After the layer word a plural control must follow. "card buttons" sets counttype to the
        // buttons and countothertype to the card; "card 1" has no plural, so everything read goes
        // back.
        st = nextkeyword(sp, type, te);
        if (st == PS_ERROR) return PS_ERROR;
        if (!te || te->type != TT_CLASS || te->which < CT_LAYER || te->which > CT_FIELD) {
            sp.setposition(start);
            return PS_NO_MATCH;
        }
        counttype = int32_t(te->which);
        countothertype = int32_t(layer);
    } else {
        sp.setposition(start);
        return PS_NO_MATCH;
    }

    st = nextkeyword(sp, type, te);
    if (st == PS_ERROR) return PS_ERROR;
    // With a container, the count is taken in the chunk after "of" or "in", and a chunk that names
    // nothing is an error.
    if (te && (te->type == TT_OF || te->type == TT_IN)) {
        bool the = sp.skiptoken(KT_FACTOR, TT_THE) == PS_NORMAL;
        target = new KSChunk(false);
        if (target->parse(sp, the) != PS_NORMAL || !nameschunk(target)) {
            KSperror->addsp(PE_PROPERTY_OBJECT, sp);
            return PS_ERROR;
        }
        return PS_NORMAL;
    }
    if (st == PS_NORMAL) sp.backup();
    // Types above CT_FIELD cannot be counted without a container. The error code tells whether
    // another token stood there or the text ended.
    if (counttype > int32_t(CT_FIELD)) {
        KSperror->addsp(st == PS_NORMAL ? PE_COUNT_TOKEN : PE_COUNT_END, sp);
        return PS_ERROR;
    }
    // Objects without a container are counted in the default stack.
    target = new KSChunk(false);
    return PS_NORMAL;
}

// The object after "of" (or "(", closed by an optional ")").
KSReaderStatus KSProperty::parsetarget(KSScriptReader& sp, bool paren) {
    KSCharClass type;
    // Read only to report a missing object with its own error; the token goes back at once.
    KSReaderStatus st = sp.next(type);
    if (st != PS_NORMAL) {
        if (st == PS_ERROR) return PS_ERROR;
        KSperror->addsp(PE_OF_END, sp);
        return PS_ERROR;
    }
    sp.backup();
    // The count is tried first, because "the number of cards" and "the number of card 1" begin
    // alike. PS_NO_MATCH means the second kind, and the object is read below.
    if (which == P_NUMBER) {
        KSReaderStatus cs = parsecount(sp);
        if (cs != PS_NO_MATCH) return cs;
    }
    bool the = sp.skiptoken(KT_FACTOR, TT_THE) == PS_NORMAL;
    target = new KSChunk(false);
    if (target->parse(sp, the) != PS_NORMAL || !nameschunk(target)) {
        KSperror->addsp(PE_PROPERTY_OBJECT, sp);
        return PS_ERROR;
    }
    if (paren && sp.skiptoken(KT_FACTOR, TT_RPAREN) == PS_ERROR) return PS_ERROR;
    return PS_NORMAL;
}

// Reads the words in order: "effective", a custom name or a table word, a modifier, then the
// object if the class calls for one. The expression parser calls this with errors locked and puts
// the reader back after a failure, so failing is an ordinary way to say that this is no property.
KSReaderStatus KSProperty::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    parseobject = sp.getobject();
    auto fail = [&](uint16_t code) {
        KSperror->addsp(code, sp);
        return PS_ERROR;
    };

    KSCharClass type;
    const KSToken* te = nullptr;
    KSReaderStatus st = nextkeyword(sp, type, te);
    if (st == PS_NORMAL && isproperty(te, P_EFFECTIVE)) {
        effective = true;
        st = nextkeyword(sp, type, te);
    }
    if (st != PS_NORMAL) return st == PS_ERROR ? PS_ERROR : fail(PE_THE_NOTHING);
    // Saved before more tokens are read; the variable fallback at the end needs it.
    KSString word = sp.gettoken();

    if (!te) {
        // A custom property: its name is the word, or the value of the
        // handler's variable of that name.
        if (type != CC_WORD) return fail(PE_NOT_PROPERTY);
        KSHandler* h = sp.gethandler();
        KSVarref* ref = nullptr;
        // A variable of that name supplies the property's name when the expression runs, not now,
        // so a changed variable names another property.
        if (h && h->findvar(word, &ref) == PS_NORMAL) {
            customvar = ref;
            ref->initpoint(sp);
            if (ref->parsekey(sp) != PS_NORMAL) return PS_ERROR;
            which = P_CUSTOM_VAR;
        } else {
            delete ref;
            which = P_CUSTOM;
            customname.settext(word);
            if (parsekey(sp, PE_CUSTOM_KEY, PE_CUSTOM_KEY) == PS_ERROR) return PS_ERROR;
        }
        // Only "the x of object" is a custom property; anything else is for
        // the expression parser to read otherwise.
        if (!the) return PS_ERROR;
        st = sp.skiptoken(KT_FACTOR, TT_OF);
        if (st != PS_NORMAL) return PS_ERROR;
        return parsetarget(sp, false);
    }

    // The table lists this word as a class, so it needs its own way to a property code.
    if (te->type == TT_CLASS && te->which == CT_MARKED)
        which = P_MARK;
    else if (te->type == TT_PROPERTY)
        which = te->which;
    else
        return fail(PE_NOT_PROPERTY);

    if (which >= P_SHORT && which <= P_WORKING && which != P_EFFECTIVE) {
        if (parsemodifier(sp) != PS_NORMAL) return PS_ERROR;
        // A modified function such as "the long date" takes no object, so the parse is complete.
        if (function) return PS_NORMAL;
    }

    switch (kspropertyclass(which)) {
    case PC_GLOBAL:
        // These two may carry a key in brackets; without one, customkey stays null.
        if (which == P_DRAG_DATA || which == P_CLIPBOARD_DATA) {
            if (parsekey(sp, PE_KEY_EXPRESSION, PE_KEY_BRACKET) == PS_ERROR) return PS_ERROR;
        } else if (which == P_TOOL) {
            // An empty pair of parentheses may follow this word, but a "(" alone is an error.
            st = sp.skiptoken(KT_FACTOR, TT_LPAREN);
            if (st == PS_ERROR) return PS_ERROR;
            if (st == PS_NORMAL && sp.skiptoken(KT_FACTOR, TT_RPAREN) != PS_NORMAL)
                return fail(PE_FUNCTION_RPAREN);
        }
        return PS_NORMAL;
    case PC_EITHER:
        // "of" is optional here. Without it target stays null, which is how isglobalread later
        // knows that the global value is meant.
        st = sp.skiptoken(KT_FACTOR, TT_OF);
        if (st == PS_ERROR) return PS_ERROR;
        if (st == PS_NORMAL) return parsetarget(sp, false);
        return PS_NORMAL;
    case PC_OBJECT:
        break;
    }

    if (which == P_CUSTOM_KEYS || which == P_CUSTOM_PROPERTIES) {
        if (parsekey(sp, PE_CUSTOM_KEY, PE_CUSTOM_KEY) == PS_ERROR) return PS_ERROR;
    }
    // Neither "of" nor "(" is required yet: another token goes back, and the presence of "the"
    // decides how to go on.
    st = nextkeyword(sp, type, te);
    if (st == PS_ERROR) return PS_ERROR;
    if (st == PS_NORMAL) {
        if (te && te->type == TT_OF) return parsetarget(sp, false);
        if (type == CC_LPAREN) return parsetarget(sp, true);
        sp.backup();
    }
    if (the) {
        // "the name field 1": the object may follow the property word directly.
        target = new KSChunk(false);
        if (target->parse(sp, false) != PS_NORMAL || !nameschunk(target)) return fail(PE_PROPERTY_OBJECT);
        return PS_NORMAL;
    }
    // Without "the" and "of" the property word was a variable name after all.
    KSHandler* h = sp.gethandler();
    KSVarref* ref = nullptr;
    // A name not yet known becomes a new variable holding its own text, unless variables must be
    // declared. Without a handler there is nowhere to keep one, so the parse fails.
    if (!h || (h->findvar(word, &ref) != PS_NORMAL &&
               (KSexplicitvariables || h->newvar(word, word, &ref) != PS_NORMAL || !ref))) {
        delete ref;
        return fail(PE_PROPERTY_VARIABLE);
    }
    ref->initpoint(sp);
    // which keeps the property's code and not P_CUSTOM_VAR, and that difference makes eval and set
    // treat this as a plain variable.
    customvar = ref;
    return PS_NORMAL;
}

// ---- evaluation ------------------------------------------------------------------

bool KSProperty::isglobalread() const {
    KSPropertyClass c = kspropertyclass(which);
    return c == PC_GLOBAL || (c == PC_EITHER && !target);
}

// Works out the name and key of a custom property for eval and set. Each is evaluated in a context
// of its own, so the value in ep is not overwritten by them. A name or key without text becomes
// empty; false means that an evaluation failed.
bool KSProperty::customnameandkey(KSExecContext& ep, KSValue& name, KSValue& key) {
    if (which == P_CUSTOM_VAR) {
        KSExecContext nc(ep);
        if (!customvar || customvar->eval(nc) != ES_NORMAL) return false;
        nc.gettext();
        name = nc.value;
        if (!name.hastext()) name.setempty();
    } else {
        name = customname;
        if (!name.hastext()) name.setempty();
    }
    key.setempty();
    if (customkey) {
        KSExecContext kc(ep);
        if (customkey->eval(kc) != ES_NORMAL) {
            KSeerror->addpos(EE_PROPERTY_KEY, line, column);
            return false;
        }
        kc.gettext();
        if (kc.value.hastext()) key = kc.value;
    }
    return true;
}

// The tests go from the most special case to the most general. A plain variable comes first, then
// a function, whose which holds a modifier code and must not reach the class test. Global values
// follow, and only then is a target required.
KSExecStatus KSProperty::eval(KSExecContext& ep) {
    if (customvar && which != P_CUSTOM_VAR) return customvar->eval(ep);
    auto failed = [&] {
        KSeerror->addpos(EE_PROPERTY_GET, line, column);
        return ES_ERROR;
    };
    if (function) {
        if (!KSpropertyhooks.function) return failed();
        return KSpropertyhooks.function(*this, ep);
    }
    if (isglobalread()) {
        if (!KSpropertyhooks.getglobal) return failed();
        return KSpropertyhooks.getglobal(*this, ep);
    }
    if (!target) return failed();
    // Set only by parsecount, which also made the target, if need be an empty chunk.
    if (counttype) {
        if (target->count(uint32_t(counttype), uint32_t(countothertype), ep) != ES_NORMAL) {
            KSeerror->addpos(EE_COUNT, line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (which >= P_CUSTOM && which <= P_CUSTOM_PROPERTIES) {
        KSValue name, key;
        if (!customnameandkey(ep, name, key)) return failed();
        // The name travels to getprop as the context's value and the key as an argument. In set
        // the name is an argument too, because there the context carries the value to store.
        ep.value = name;
        if (target->getprop(which, ep, key.textview(), effective) != ES_NORMAL) return failed();
        return ES_NORMAL;
    }
    if (target->getprop(which, ep, KSString(), effective) != ES_NORMAL) return failed();
    return ES_NORMAL;
}

// Takes the value to store from ep. It follows the order of eval, except that a function or a
// missing target is refused with EE_PROPERTY_NO_OBJECT.
KSExecStatus KSProperty::set(KSExecContext& ep) {
    if (customvar && which != P_CUSTOM_VAR) return customvar->set(ep);
    KSValue value = ep.value; // the token of a failure
    auto failed = [&](uint16_t code) {
        KSExecContext tc(ep);
        tc.value = value;
        // An array has no text to show, so the error gets an empty token for it.
        KSeerror->add(code, line, column, tc.value.isarray() ? KSString() : tc.gettext());
        return ES_ERROR;
    };
    // The function test keeps a modifier code in which from being taken for a global property.
    if (isglobalread() && !function) {
        if (!KSpropertyhooks.setglobal) return failed(EE_PROPERTY_SET);
        return KSpropertyhooks.setglobal(*this, ep);
    }
    if (!target || function) return failed(EE_PROPERTY_NO_OBJECT);
    KSExecStatus st;
    if (which >= P_CUSTOM && which <= P_CUSTOM_PROPERTIES) {
        KSValue name, key;
        if (!customnameandkey(ep, name, key)) return ES_ERROR;
        // The value is put in place again after the name and key have been evaluated, as setprop
        // takes it from the context.
        ep.value = value;
        st = target->setprop(which, ep, name.textview(), key.textview(), effective);
    } else {
        st = target->setprop(which, ep, KSString(), KSString(), effective);
    }
    return st == ES_NORMAL ? ES_NORMAL : failed(EE_PROPERTY_SET);
}

// Parses the value of ep as an object reference and finds the object. A text that does not parse
// or names no object gives null and no error, so callers have to test for null.
KSObject* KSProperty::resolvechunk(KSExecContext& ep) {
    KSValue text = ep.value; // the reader works on this text
    KSExecContext cc(ep);
    cc.value = text;
    KSString t = cc.gettext();
    KSerrorlock++;
    // Reading without a handler means that words are not taken for its variables. Literal names
    // make an unknown word stand for itself, so in "card intro" the second word is the card's
    // name.
    KSScriptReader sp(t, ep.object, nullptr);
    sp.setliteralnames(true);
    auto* chunk = new KSChunk(false);
    KSObject* object = nullptr;
    uint32_t partid = 0;
    // getobj may have touched object before it failed, so the pointer is cleared again.
    if (chunk->parse(sp, false) == PS_NORMAL && !chunk->getobj(cc, object, partid, true))
        object = nullptr;
    delete chunk;
    KSerrorlock--;
    return object;
}
