/*
 * Answers script queries about the display, fonts, open stacks, playing media and whether an
 * object exists. ksnewscreenfunction turns a function id into a new node, parse (where a class
 * takes parameters) stores child expressions that the node owns and deletes, and eval leaves its
 * answer in the context it is given. That same context also carries the parameters' values, so an
 * eval has to copy a value out before it evaluates the next parameter or clears the context. The
 * screen, the dispatcher and the media hooks may be absent; they are tested before use, and a
 * fallback such as empty text, 0 or "done" is given instead.
 */
#include "screenfunctions.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "object/colornames.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/recording.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/mediaservices.h"
#include "object/movieeffects.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/scriptreader.h"
#include "script/textconvert.h"

namespace {

// Each stack writes its property into a context of its own, so ep receives only the joined list at
// the end. A stack whose getprop fails is left out without an error, and an empty vector gives
// empty text.
void putnames(KSExecContext& ep, const std::vector<KSStack*>& stacks, uint32_t which) {
    ep.clear();
    std::string list;
    for (KSStack* s : stacks) {
        KSExecContext one(ep);
        if (!s->getprop(0, which, one, KSString(), false)) continue;
        if (!list.empty()) list.push_back('\n');
        list += one.getstring();
    }
    ep.copysvalue(KSString(list));
}

// The display's centre, halves rounded down; empty without a display.
void screenloc(KSExecContext& ep) {
    const KSDisplay* displays = nullptr;
    if (!KSscreen || KSscreen->getdisplays(displays) == 0 || !displays) {
        ep.clear();
        return;
    }
    const KSRectangle& r = displays[0].viewport;
    char text[32];
    // Two ints of at most 11 characters each, the comma and the NUL need 24 bytes, so 32 suffice.
    // A viewport at 1920,0 of 1365 by 768 gives "2602,384".
    std::snprintf(text, sizeof text, "%d,%d", int(r.x) + int(r.width / 2), int(r.y) + int(r.height / 2));
    ep.copysvalue(KSString(text));
}

// Indexed directly by the code from getscreentype, so the order of the names matters; codes 0 to 5
// have one.
const char* const SCREEN_TYPES[] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor",
                                    "DirectColor"};

}  // namespace

KSExecStatus KSColorNames::eval(KSExecContext& ep) {
    kslistcolornames(ep);
    return ES_NORMAL;
}

// One class serves many ids: the id given to the constructor picks the case. An id without a case
// yields empty text, and no case reports an error.
KSExecStatus KSScreenState::eval(KSExecContext& ep) {
    switch (id) {
    case FN_SCREEN_DEPTH:
        ep.setint(KSscreen ? KSscreen->getdepth() : 0);
        break;
    case FN_SCREEN_COLORS:
        // Two to the power of the depth, as a double because a depth of 32 gives 4294967296, too
        // large for the 32-bit integer used for the depth itself. Without a screen the result is
        // 1.
        ep.setnumber(std::ldexp(1.0, KSscreen ? KSscreen->getdepth() : 0));
        break;
    case FN_SCREEN_NAME:
        ep.copysvalue(KSString(KSscreen ? KSscreen->getdisplayname() : ""));
        break;
    case FN_SCREEN_VENDOR:
        // Cleared first because getvendorname is skipped without a screen, which would leave the
        // context's earlier value as the answer.
        ep.clear();
        if (KSscreen) KSscreen->getvendorname(ep);
        break;
    case FN_SCREEN_TYPE: {
        // A code the table does not name gives empty, not whatever value
        // the context held before.
        uint16_t type = KSscreen ? KSscreen->getscreentype() : 0;
        if (type < std::size(SCREEN_TYPES)) ep.setstaticcstring(SCREEN_TYPES[type]);
        else ep.clear();
        break;
    }
    case FN_SCREEN_LOC:
        screenloc(ep);
        break;
    case FN_MAIN_STACKS: {
        std::vector<KSStack*> mains;
        if (KSdispatcher) mains = ksringsnapshot(KSdispatcher->getstacks());
        putnames(ep, mains, P_NAME + P_SHORT);
        break;
    }
    case FN_OPEN_STACKS:
        putnames(ep, ksopenstacks(), P_NAME + P_SHORT);
        break;
    case FN_STACKS:
        putnames(ep, ksopenstacks(), P_FILE_NAME);
        break;
    case FN_QT_VERSION: {
        // The movie framework's version; it is started for the question
        // unless dontUseQT keeps it away.
        std::string v;
        // KSdontuseqt is tested first, so the hook is not called at all when it is set; the
        // version then stays empty and becomes "0.0".
        if (!KSdontuseqt && KSmediaservices.frameworkversion) v = KSmediaservices.frameworkversion();
        if (v.empty()) ep.setstaticcstring("0.0");
        else ep.copysvalue(KSString(v));
        break;
    }
    case FN_QT_EFFECTS: {
        std::string names = ksmovieeffectnames();
        ep.copysvalue(KSString(names));
        break;
    }
    case FN_RECORD_COMPRESSION_TYPES: {
        std::string types = ksrecordcompressors();
        ep.copysvalue(KSString(types));
        break;
    }
    case FN_RECORD_LOUDNESS:
        ep.setint(int32_t(ksrecordloudness()));
        break;
    case FN_MOVIE: {
        // Ended clips are cleaned up by their due messages first.
        ksdeliverdue();
        std::string names;
        if (KSclipservices.playingmovies) names = KSclipservices.playingmovies();
        if (names.empty()) ep.setstaticcstring("done");
        else ep.copysvalue(KSString(names));
        break;
    }
    case FN_SOUND: {
        std::string name;
        // Here the hook's return value decides between the name and "done", whereas the movie case
        // above goes by whether the text is empty.
        if (KSclipservices.playingsound && KSclipservices.playingsound(name)) ep.copysvalue(KSString(name));
        else ep.setstaticcstring("done");
        break;
    }
    default:
        ep.clear();
        break;
    }
    return ES_NORMAL;
}

KSExecStatus KSScreenRect::eval(KSExecContext& ep) {
    ksscreenrects(ep, false, all);
    return ES_NORMAL;
}

// ---- fonts ------------------------------------------------------------------------------

KSFontNames::~KSFontNames() { delete any; }

KSReaderStatus KSFontNames::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get0or1param(sp, any, the)) {
        KSperror->addsp(PE_FONT_NAMES, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSFontNames::eval(KSExecContext& ep) {
    // The parameter is evaluated only so that its failure is reported; the clear below drops its
    // value.
    if (any && any->eval(ep) != ES_NORMAL) return fail(EE_FONT_NAMES);
    ep.clear();
    if (KSdispatcher) KSdispatcher->getfontlist().getfontnames(ep);
    return ES_NORMAL;
}

KSFontQuery::~KSFontQuery() { delete font; }

KSReaderStatus KSFontQuery::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get1param(sp, font, the)) {
        KSperror->addsp(PE_FONT_NAME, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSFontQuery::eval(KSExecContext& ep) {
    if (font->eval(ep) != ES_NORMAL) return fail(EE_FONT_NAME);
    // ep is both input and output, so the name is copied out before the clear. The clear also
    // makes the answer empty when there is no dispatcher.
    std::string name = ep.getstring();
    ep.clear();
    if (!KSdispatcher) return ES_NORMAL;
    if (language) {
        const char* set = kscharsettoname(KSdispatcher->getfontlist().getfontcharset(KSString(name)));
        ep.copysvalue(KSString(set ? set : ""));
    } else {
        KSdispatcher->getfontlist().getfontsizes(KSString(name), ep);
    }
    return ES_NORMAL;
}

KSFontStyles::~KSFontStyles() {
    delete font;
    delete size;
}

KSReaderStatus KSFontStyles::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (!get2params(sp, font, size)) {
        KSperror->addsp(PE_FONT_STYLES, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

// The name is saved before the size is evaluated, since both arrive in ep. A failed evaluation
// goes through fail, while getuint2within is handed the position and error code itself, so its
// refusal returns ES_ERROR directly.
KSExecStatus KSFontStyles::eval(KSExecContext& ep) {
    if (font->eval(ep) != ES_NORMAL) return fail(EE_FONT_STYLES_NAME);
    std::string name = ep.getstring();
    uint16_t points = 0;
    if (size->eval(ep) != ES_NORMAL) return fail(EE_FONT_STYLES_SIZE);
    // A size is an unsigned 16-bit number: one past it is refused rather
    // than taken modulo 65536.
    if (!ep.getuint2within(points, line, column, EE_FONT_STYLES_SIZE)) return ES_ERROR;
    if (KSdispatcher) KSdispatcher->getfontlist().getfontstyles(KSString(name), points, ep);
    else ep.clear();
    return ES_NORMAL;
}

// ---- stacks -----------------------------------------------------------------------------

KSTopStack::~KSTopStack() { delete which; }

KSReaderStatus KSTopStack::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get0or1param(sp, which, the)) {
        KSperror->addsp(PE_TOP_STACK, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

// Without a parameter the answer comes from KStopstack, with one from the list of open stacks, so
// topStack() and topStack(1) can name different stacks.
KSExecStatus KSTopStack::eval(KSExecContext& ep) {
    if (!which) {
        // The top stack: the front one of the lowest mode, a document
        // before the palettes and dialogs in front of it.
        ep.clear();
        if (KStopstack) KStopstack->names(P_NAME + P_LONG, ep);
        return ES_NORMAL;
    }
    size_t index = 0;
    {
        if (which->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_TOP_STACK);
        // Rounds halves up: 2.5 becomes 3 and so index 2, while 1.4 becomes 1 and index 0. The cap
        // at 1e9 keeps the conversion to size_t in range for huge numbers; such an index lies past
        // the list and gives empty text.
        double n = std::trunc(ep.value.number() + 0.5);
        // Counted from 1 at the front; 0 and below give the front one.
        if (n > 1) index = n > 1e9 ? size_t(1e9) : size_t(n) - 1;
    }
    std::vector<KSStack*> stacks = ksopenstacks();
    ep.clear();
    if (index < stacks.size()) stacks[index]->names(P_NAME + P_LONG, ep);
    return ES_NORMAL;
}

KSExists::~KSExists() { delete object; }

KSReaderStatus KSExists::parse(KSScriptReader& sp, bool the) {
    return parsechunkparam(sp, the, true, object) ? PS_NORMAL : PS_ERROR;
}

// KSerrorlock is a counter, so the increment and decrement around getobj must stay paired: a
// return added between them would leave it raised. The answer is "true" only if getobj succeeds
// and also sets an object.
KSExecStatus KSExists::eval(KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    // A missing object is the answer, not an error.
    KSerrorlock++;
    bool found = object->getobj(ep, o, partid, true);
    KSerrorlock--;
    ep.setboolean(found && o);
    return ES_NORMAL;
}

// The caller owns the new node. An id added to the KSScreenState group also needs a case in its
// eval, or the function yields empty text.
KSExpression* ksnewscreenfunction(int32_t id) {
    switch (id) {
    case FN_COLOR_NAMES: return new KSColorNames();
    case FN_SCREEN_DEPTH:
    case FN_SCREEN_COLORS:
    case FN_SCREEN_NAME:
    case FN_SCREEN_VENDOR:
    case FN_SCREEN_TYPE:
    case FN_SCREEN_LOC:
    case FN_MAIN_STACKS:
    case FN_OPEN_STACKS:
    case FN_STACKS:
    case FN_QT_VERSION:
    case FN_QT_EFFECTS:
    case FN_RECORD_COMPRESSION_TYPES:
    case FN_RECORD_LOUDNESS:
    case FN_MOVIE:
    case FN_SOUND: return new KSScreenState(id);
    case FN_SCREEN_RECT: return new KSScreenRect(false);
    case FN_SCREEN_RECTS: return new KSScreenRect(true);
    case FN_FONT_NAMES: return new KSFontNames();
    case FN_FONT_SIZES: return new KSFontQuery(false);
    case FN_FONT_LANGUAGE: return new KSFontQuery(true);
    case FN_FONT_STYLES: return new KSFontStyles();
    case FN_TOP_STACK: return new KSTopStack();
    case FN_EXISTS: return new KSExists();
    default: return nullptr;
    }
}
