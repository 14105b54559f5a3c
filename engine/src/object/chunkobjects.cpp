#include "chunkobjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "card.h"
#include "stacklist.h"
#include "cardlist.h"
#include "control.h"
#include "dispatch.h"
#include "enginestate.h"
#include "fieldservices.h"
#include "object.h"
#include "selection.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/factory.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/operators.h"
#include "script/scriptreader.h"
#include "script/textconvert.h"
#include "script/varref.h"
#include "stack.h"
#include "stream.h"
#include "templates.h"

namespace {

bool isordinal(int32_t kind) {
    return kind >= int32_t(CT_RECENT) && kind <= int32_t(CT_ANY);
}

bool iscontrol(uint32_t type) {
    return type == OT_AUDIO_CLIP || type == OT_VIDEO_CLIP ||
           (type >= OT_CONTROL && type <= OT_FIELD);
}

// Function ids of the object functions (as opposed to the text ones).
bool isobjectfunction(int32_t f) {
    return f == FN_CLICK_FIELD || f == FN_FOCUSED_OBJECT || f == FN_FOUND_FIELD ||
           f == FN_MOUSE_CONTROL || f == FN_SELECTED_FIELD || f == FN_SELECTED_IMAGE;
}

// A value that is a stack file: the stack-file magic, or the older text header.
bool isstackfile(KSString v) {
    if (v.length > 8 && std::memcmp(v.ptr, "WINT", 4) == 0) return true;
    static const char header[] = "# kestrune ";
    const uint32_t n = sizeof header - 1;
    for (uint32_t i = 0; i + n <= v.length; i++)
        if (kscomparenocase(v.ptr + i, header, n) == 0) return true;
    return false;
}

// A stack read from a stack file held in a value, or null.
KSStack* readstackvalue(KSString v) {
    if (!KSdispatcher) return nullptr;
    KSStream* stream = KSStream::fakeopen(v);
    if (!stream) return nullptr;
    KSStack* s = nullptr;
    KSLoadStatus r = KSdispatcher->readfile(KSString(), KSString(), *stream, s);
    delete stream;
    return r == LOAD_DONE ? s : nullptr;
}

// One resolution, step by step.
class Resolver {
  public:
    Resolver(KSChunk& c, KSExecContext& caller)
        : chunk(c), ep(caller), line(c.KSExpression::line), column(c.column) {}
    bool run(KSExecContext& caller, KSObject*& out, uint32_t& partid, bool recurse);

  private:
    bool fail(uint16_t code) {
        KSeerror->addpos(code, line, column);
        return false;
    }
    bool failtoken(uint16_t code, KSString token) {
        KSeerror->add(code, line, column, token);
        return false;
    }
    // Evaluates a part's expression into value; false on failure.
    bool evalpart(KSExpression* e, KSValue& value);
    bool fromvalue(KSExecContext& caller, bool recurse);
    bool fromfunction(KSExecContext& caller, bool recurse);
    bool readreference(KSExecContext& caller, KSExecContext& vc, const KSValue& text);
    bool stackparts();
    bool cardpart();
    KSObject* result(KSObject* o, uint32_t& partid);

    KSChunk& chunk;
    KSExecContext ep; // a copy: the caller's value stays as it was
    uint32_t line;
    uint32_t column;
    KSObject* found = nullptr;
    uint32_t pid = 0;
    KSStack* stack = KSdefaultstack;
    KSObject* background = nullptr;
    KSCard* card = nullptr;
    KSObject* group = nullptr;
    bool implicit = false;
};

bool Resolver::evalpart(KSExpression* e, KSValue& value) {
    KSExecContext pc(ep);
    if (!e || e->eval(pc) != ES_NORMAL) return false;
    pc.gettext();
    value = pc.value;
    if (!value.hastext()) value.setempty();
    return true;
}

// A variable or expression whose value is the text of an object reference.
bool Resolver::fromvalue(KSExecContext& caller, bool recurse) {
    chunk.restoreparts();
    KSExecContext vc(caller);
    KSExecStatus st = chunk.desttype == CD_VARIABLE
                          ? (chunk.destvar ? chunk.destvar->eval(vc) : ES_ERROR)
                          : (chunk.source ? chunk.source->eval(vc) : ES_ERROR);
    if (st != ES_NORMAL) return fail(EE_CHUNK_OBJECT);
    vc.gettext();
    KSValue text = vc.value; // kept alive while the reader works on it
    if (!text.hastext()) text.setempty();
    if (!recurse) return failtoken(EE_CHUNK_OBJECT, text.textview());
    return readreference(caller, vc, text);
}

// A function word that names an object or a chunk of a field by its value
// ("the clickField", "the selectedChunk"). The words whose value is the
// text itself name the chunk that holds it.
bool Resolver::fromfunction(KSExecContext& caller, bool recurse) {
    chunk.restoreparts();
    int32_t f = chunk.function;
    switch (f) {
    case FN_CLICK_TEXT: f = FN_CLICK_CHUNK; break;
    case FN_FOUND_TEXT: f = FN_FOUND_CHUNK; break;
    case FN_MOUSE_TEXT: f = FN_MOUSE_CHUNK; break;
    case FN_SELECTED_TEXT: f = FN_SELECTED_CHUNK; break;
    default: break;
    }
    KSExpression* e = KSFactory::newfunction(f);
    KSExecContext vc(caller);
    bool ok = e->eval(vc) == ES_NORMAL;
    delete e;
    if (!ok) return fail(EE_CHUNK_OBJECT);
    vc.gettext();
    KSValue text = vc.value;
    if (!text.hastext()) text.setempty();
    // Nothing clicked, found or selected.
    if (text.textlength() == 0) return fail(EE_CHUNK_NOTHING);
    if (!recurse) return failtoken(EE_CHUNK_OBJECT, text.textview());
    return readreference(caller, vc, text);
}

// Reads a value as an object reference and takes its text parts.
bool Resolver::readreference(KSExecContext& caller, KSExecContext& vc, const KSValue& text) {
    KSerrorlock++;
    KSScriptReader sp(text.textview(), caller.object, nullptr);
    sp.setliteralnames(true);
    auto* inner = new KSChunk(false);
    bool parsed = inner->parse(sp, false) == PS_NORMAL;
    if (parsed) {
        KSCharClass type;
        parsed = sp.skipeol(type) == PS_EOF;
    }
    KSerrorlock--;
    KSObject* o = nullptr;
    uint32_t innerpid = 0;
    bool ok = parsed && ksresolvechunk(*inner, vc, o, innerpid, false);
    if (ok) chunk.takeparts(*inner);
    delete inner;
    if (!ok) return failtoken(EE_CHUNK_OBJECT, text.textview());
    found = o;
    pid = innerpid;
    return true;
}

// Stack parts: the outermost (written last) first, then a substack of it.
bool Resolver::stackparts() {
    KSChunkRef* outer = chunk.stack;
    if (!outer) return true;
    auto lookup = [&](KSChunkRef* part, bool sub, KSStack* from, KSStack*& out) {
        out = from;
        if (part->kind == int32_t(CT_THIS)) return true;
        if (part->kind != int32_t(CT_ID) && part->kind != int32_t(CT_EXPRESSION)) return false;
        KSValue v;
        if (!evalpart(part->start, v)) return false;
        out = nullptr;
        if (!from && !sub) {
            // Without a default stack the dispatcher's stacks are searched.
            if (!KSdispatcher || !KSdispatcher->getstacks()) return true;
            from = KSdispatcher->getstacks();
        }
        if (!from) return true;
        if (part->kind == int32_t(CT_ID)) {
            double d = 0;
            if (!ksstringtonumber(v.textview(), d)) return true;
            d = std::floor(d + 0.5);
            uint32_t id = d < 0 ? 0 : d > 65535.0 ? 65536 : uint32_t(d);
            if (id > 65535) return true;
            out = sub ? from->findstackaltid(id) : from->getstackaltid(id);
        } else {
            out = sub ? from->findsubstackname(v.textview()) : from->findstackname(v.textview());
        }
        return true;
    };
    KSStack* s = nullptr;
    if (!lookup(outer, false, stack, s)) return fail(EE_CHUNK_STACK);
    if (KSChunkRef* inner = outer->next) {
        if (!s) return fail(EE_NO_STACK);
        KSStack* sub = nullptr;
        if (!lookup(inner, true, s, sub)) return fail(EE_CHUNK_STACK);
        s = sub;
    }
    if (!s) return fail(EE_NO_STACK);
    stack = s;
    return true;
}

// The card part, under the background and marked filters.
bool Resolver::cardpart() {
    KSChunkRef* part = chunk.card;
    if (!part) {
        if (!card && !background && stack) {
            card = stack->getcurcard();
            implicit = true;
        }
        return true;
    }
    if (!stack) return fail(EE_NO_CARD);
    if (part->kind == int32_t(CT_RECENT)) {
        card = KSrecent ? KSrecent->getrel(-1) : nullptr;
        return true;
    }
    KSValue v;
    if (part->kind == int32_t(CT_ID) || part->kind == int32_t(CT_EXPRESSION)) {
        if (!evalpart(part->start, v)) return fail(EE_CHUNK_CARD);
    } else if (!isordinal(part->kind)) {
        return fail(EE_CHUNK_CARD);
    }
    if (background) stack->setbackgroundfilter(background);
    if (chunk.marked) stack->setmarkedonly();
    card = stack->getcardbyordinal(uint32_t(part->kind), v.textview());
    stack->clearbackgroundfilter();
    stack->clearmarkedonly();
    return true;
}

bool Resolver::run(KSExecContext& caller, KSObject*& out, uint32_t& partid, bool recurse) {
    out = nullptr;
    partid = 0;
    int32_t dt = chunk.desttype;
    bool named = true; // this step was to name an object
    switch (dt) {
    case CD_PLAIN:
    case CD_PENDING:
        named = false;
        if (!chunk.hasobjectparts() && !chunk.url) return false;
        if (chunk.url) {
            // A url names a stack when its contents are a stack file.
            KSString v = caller.value.hastext() ? caller.value.textview() : KSString();
            if (!isstackfile(v)) return false;
            KSStack* s = readstackvalue(v);
            if (!s) return false;
            stack = s;
        }
        break;
    case CD_VARIABLE:
    case CD_EXPRESSION:
        if (!fromvalue(caller, recurse)) return false;
        break;
    case CD_ME:
        found = chunk.me ? chunk.me : caller.object;
        break;
    case CD_MENUOBJECT:
        found = KSmenuowner;
        break;
    case CD_TARGET:
        found = KStargetobject;
        break;
    case CD_MOUSESTACK:
        found = KSmousestack;
        break;
    case CD_CLICKSTACK:
        found = KSclickstack;
        break;
    case CD_TOPSTACK:
        found = KStopstack;
        break;
    case CD_SELECTEDOBJECT:
        found = KSselected ? KSselected->getfirst() : nullptr;
        break;
    case CD_FUNCTION:
        if (chunk.function == FN_FOCUSED_OBJECT) {
            // The control holding the keyboard focus on the active stack's
            // card, else that card; without an active stack, the current
            // card of the default stack.
            KSStack* s = KSfocusedstack ? KSfocusedstack : KSdefaultstack;
            KSCard* c = s ? s->getcurcard() : nullptr;
            KSControl* focused = KSfocusedstack && c ? c->getkfocused() : nullptr;
            found = focused ? static_cast<KSObject*>(focused) : c;
        } else if (chunk.function == FN_MOUSE_CONTROL) {
            KSCard* c = KSmousestack ? KSmousestack->getcurcard() : nullptr;
            found = c ? c->getmfocused() : nullptr;
        } else {
            if (!fromfunction(caller, recurse)) return false;
        }
        break;
    default:
        if (dt >= CD_TEMPLATE_BUTTON && dt <= CD_TEMPLATE_STACK) {
            // A template is the object whatever parts follow.
            out = kstemplateobject(uint32_t(dt - CD_TEMPLATE_BUTTON));
            if (!out) return fail(EE_CHUNK_NOTHING);
            return true;
        }
        break;
    }
    if (named && !found) return fail(EE_CHUNK_NOTHING);

    if (found) {
        uint32_t t = found->gettype();
        if (t == OT_STACK) {
            stack = static_cast<KSStack*>(found);
        } else if (iscontrol(t)) {
            KSCard* c = found->getcard(pid);
            out = found;
            partid = c ? c->getid() : 0;
            return true;
        } else if (t == OT_CARD) {
            card = static_cast<KSCard*>(found);
            stack = found->getstack();
        } else if (t == OT_GROUP) {
            group = background = found;
            stack = found->getstack();
            card = stack ? stack->getcurcard() : nullptr;
        } else {
            found = nullptr;
        }
    }

    if (!stackparts()) return false;

    // Audio and video clips.
    if (chunk.object && (chunk.object->type == int32_t(CT_AUDIO_CLIP) ||
                         chunk.object->type == int32_t(CT_VIDEO_CLIP))) {
        KSChunkRef* part = chunk.object;
        uint32_t type = uint32_t(part->type);
        KSObject* clip = nullptr;
        KSValue v;
        if (isordinal(part->kind)) {
            if (stack) clip = stack->getclipbyordinal(uint32_t(part->kind), KSString(), type);
        } else {
            if (!evalpart(part->start, v)) return fail(EE_CHUNK_OBJECT);
            if (stack) {
                clip = stack->getclipbyordinal(uint32_t(part->kind), v.textview(), type);
                if (!clip) clip = stack->getobjname(type, v.textview());
            }
        }
        if (!clip) return failtoken(EE_NO_CONTROL, v.textview());
        out = clip;
        return true;
    }

    bool inner = chunk.card || chunk.group || chunk.object;
    if (KSChunkRef* part = chunk.background) {
        KSValue v;
        if (part->kind == int32_t(CT_ID) || part->kind == int32_t(CT_EXPRESSION)) {
            if (!evalpart(part->start, v)) return fail(EE_CHUNK_BACKGROUND);
        } else if (!isordinal(part->kind)) {
            return fail(EE_CHUNK_BACKGROUND);
        }
        background =
            stack ? stack->getbackgroundbyordinal(uint32_t(part->kind), v.textview()) : nullptr;
        if (!background) return fail(EE_NO_BACKGROUND);
        if (!inner) {
            out = background;
            return true;
        }
    } else if (!inner) {
        out = found ? found : stack;
        if (!out) return fail(EE_NO_STACK);
        return true;
    }

    if (!cardpart()) return false;
    bool groups = chunk.group || group;
    if (card) {
        pid = card->getid();
    } else if (!background || (!groups && !chunk.object)) {
        return fail(EE_NO_CARD);
    }
    if (card && !groups && !chunk.object) {
        out = card;
        partid = pid;
        return true;
    }

    // Group parts, the outermost first.
    KSObject* current = group;
    for (KSChunkRef* part = chunk.group; part; part = part->next) {
        KSValue v;
        if (part->kind == int32_t(CT_ID) || part->kind == int32_t(CT_EXPRESSION)) {
            if (!evalpart(part->start, v)) return fail(EE_CHUNK_BACKGROUND);
        } else if (!isordinal(part->kind)) {
            return fail(EE_CHUNK_BACKGROUND);
        }
        KSObject* g = nullptr;
        if (current)
            g = current->getchild(uint32_t(part->kind), v.textview(), OT_GROUP, 0);
        else if (card)
            g = card->getchild(uint32_t(part->kind), v.textview(), OT_GROUP,
                               uint32_t(part->othertype));
        else if (background)
            g = background->getchild(uint32_t(part->kind), v.textview(), OT_GROUP, 0);
        if (!g) return fail(EE_NO_BACKGROUND);
        current = g;
    }

    KSChunkRef* part = chunk.object;
    if (!part) {
        out = current;
        partid = pid;
        return out != nullptr || fail(EE_NO_BACKGROUND);
    }
    KSValue v;
    bool valued = part->kind == int32_t(CT_ID) || part->kind == int32_t(CT_EXPRESSION);
    if (valued && !evalpart(part->start, v)) return fail(EE_CHUNK_OBJECT);
    uint32_t type = uint32_t(part->type);
    if (type == OT_MENU) {
        // Menus are the buttons of the menu bar group, which the menus bring.
        return failtoken(EE_NO_CONTROL, v.textview());
    }
    if (!valued && !isordinal(part->kind)) return fail(EE_CHUNK_OBJECT);
    KSObject* o = nullptr;
    if (current)
        o = current->getchild(uint32_t(part->kind), v.textview(), type, 0);
    else if (card)
        o = card->getchild(uint32_t(part->kind), v.textview(), type, uint32_t(part->othertype));
    else if (background)
        o = background->getchild(uint32_t(part->kind), v.textview(), type, 0);
    if (!o && implicit && part->kind == int32_t(CT_ID) && stack) {
        // A control id not on the current card: anywhere in the stack.
        double d = 0;
        if (ksstringtonumber(v.textview(), d)) {
            d = std::floor(d + 0.5);
            if (d >= 0 && d <= 4294967295.0) o = stack->findcontrolid(type, uint32_t(d));
        }
    }
    if (!o) return failtoken(EE_NO_CONTROL, v.textview());
    out = o;
    partid = pid;
    return true;
}

// ---- the hooks ---------------------------------------------------------------------

bool getobj(KSChunk& chunk, KSExecContext& ep, KSObject*& object, uint32_t& partid, bool recurse) {
    return ksresolvechunk(chunk, ep, object, partid, recurse);
}

// An object chunk names the object itself; text parts (or a text function)
// name a piece of its text.
bool isobjectchunk(KSChunk& c) {
    return !c.hastextparts() && (c.desttype != CD_FUNCTION || isobjectfunction(c.function));
}

// The contents of a chunk's url into the context, where resolution looks
// for a stack file.
bool readurl(KSChunk& c, KSExecContext& rc) {
    if (!c.url) return true;
    if (!c.url->start || c.url->start->eval(rc) != ES_NORMAL) {
        KSeerror->addpos(EE_CHUNK_URL, c.KSExpression::line, c.column);
        return false;
    }
    ksresolveurlpath(rc);
    return true;
}

// "there is" with an object reference: whether the chunk names an object.
// The caller locks errors.
bool findobject(KSExpression* e, KSExecContext& ep) {
    auto& c = *static_cast<KSChunk*>(e);
    KSExecContext rc(ep);
    KSObject* o = nullptr;
    uint32_t partid = 0;
    return readurl(c, rc) && c.getobj(rc, o, partid, true) && o;
}

// The object for property access: a url is read first; the context keeps
// its value.
bool propertyobject(KSChunk& c, KSExecContext& ep, KSObject*& o, uint32_t& partid) {
    KSExecContext rc(ep);
    uint32_t line = c.KSExpression::line;
    if (!readurl(c, rc)) return false;
    if (!c.getobj(rc, o, partid, true)) {
        KSeerror->addpos(EE_CHUNK_NO_OBJECT, line, c.column);
        return false;
    }
    return true;
}

// ---- text chunks of objects ------------------------------------------------------------

bool isfield(KSObject* o) { return o && o->gettype() == OT_FIELD; }

// The objects whose text a chunk addresses: fields, and buttons, images and
// clips through their "text" property. Others may have a property of that
// name (a graphic's label) that no chunk reaches.
bool istextobject(KSObject* o) {
    switch (o->gettype()) {
    case OT_FIELD:
    case OT_BUTTON:
    case OT_IMAGE:
    case OT_AUDIO_CLIP:
    case OT_VIDEO_CLIP:
        return true;
    default:
        return false;
    }
}

// The whole text of the object a chunk names into the context: a field's
// text on the chunk's card, else the object's text property (a button's).
bool objecttext(KSObject* o, uint32_t partid, KSExecContext& ep) {
    if (!istextobject(o)) return false;
    if (isfield(o) && KSfieldservices.gettext) {
        KSfieldservices.gettext(static_cast<KSControl*>(o), partid, ep);
        return true;
    }
    if (isfield(o)) return false;
    KSerrorlock++;
    bool ok = o->getprop(partid, P_TEXT, ep, KSString(), false);
    KSerrorlock--;
    if (ok) {
        ep.gettext();
        if (!ep.value.hastext()) ep.value.setempty();
    }
    return ok;
}

// A field's text as the container of a chunk: its lines are its
// paragraphs, so a chunk reaches line i without the whole text. The text
// the marking starts from is kept, for the delimiters a put has to add.
class FieldLines : public KSLineSource {
public:
    FieldLines(KSObject* o, uint32_t partid) : field(static_cast<KSControl*>(o)), partid(partid) {}

    int64_t countlines(KSExecContext& ep) override {
        if (ep.linedelimiter == '\n' && KSfieldservices.measuretext) {
            uint32_t lines = 1, length = 0;
            KSfieldservices.measuretext(field, partid, lines, length);
            return lines;
        }
        KSExecContext cc(ep);
        gettext(cc);
        return KSChunk::countunits(cc, cc.value.textview(), CT_LINE);
    }
    bool getlines(KSExecContext& ep, int64_t first, int64_t count, uint32_t& start, bool& more) override {
        if (ep.linedelimiter != '\n' || !KSfieldservices.getlines || first < 0) return false;
        uint32_t n = uint32_t(std::min<int64_t>(count, UINT32_MAX));
        if (!KSfieldservices.getlines(field, partid, uint32_t(first), n, ep, start, more)) return false;
        old = ep.value;
        return true;
    }
    void gettext(KSExecContext& ep) override {
        objecttext(field, partid, ep);
        ep.gettext();
        if (!ep.value.hastext()) ep.value.setempty();
        old = ep.value;
    }
    uint64_t textlength() override {
        uint32_t lines = 1, length = 0;
        if (KSfieldservices.measuretext) KSfieldservices.measuretext(field, partid, lines, length);
        return length;
    }

    KSControl* field;
    uint32_t partid;
    // What the context held before marking.
    KSValue old;
};

// Marks a chunk's text parts in a field's text: [si, ei) over the whole
// text. The context holds the text marked (with the delimiters a forced
// mark added), which starts at base of the whole text; the source keeps
// what it held before.
bool markfield(KSChunk& c, FieldLines& source, KSExecContext& cc, bool force, bool whole, uint32_t& si,
               uint32_t& ei, uint32_t& base) {
    if (!c.hastextparts()) {
        source.gettext(cc);
        si = base = 0;
        ei = cc.value.textlength();
        return true;
    }
    return c.mark(cc, si, ei, force, whole, source, base);
}

// The range of a field's text that a chunk's text parts mark; false with an
// error added.
bool fieldrange(KSChunk& c, KSObject* o, uint32_t partid, KSExecContext& ep, uint32_t& si, uint32_t& ei,
                bool whole) {
    KSExecContext cc(ep);
    FieldLines source(o, partid);
    uint32_t base = 0;
    if (!KSfieldservices.gettext || !markfield(c, source, cc, false, whole, si, ei, base)) {
        KSeerror->addpos(EE_CHUNK_MARK, c.KSExpression::line, c.column);
        return false;
    }
    return true;
}

// A chunk's text parts of an object's text: a field's by its lines, any
// other object's from its whole text.
KSExecStatus getpiece(KSChunk& c, KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    uint32_t line = c.KSExpression::line;
    if (!c.getobj(ep, o, partid, true) || !o) {
        KSeerror->addpos(EE_CHUNK_NO_OBJECT, line, c.column);
        return ES_ERROR;
    }
    if (!isfield(o) || !KSfieldservices.gettext) {
        if (!objecttext(o, partid, ep)) {
            KSeerror->addpos(istextobject(o) ? EE_CHUNK_NO_TEXT : EE_CHUNK_TEXTLESS_OBJECT, line, c.column);
            return ES_ERROR;
        }
        if (c.evaltext(ep) != ES_NORMAL) {
            KSeerror->add(EE_CHUNK_OF_VALUE, line, c.column, ep.gettext());
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    FieldLines source(o, partid);
    uint32_t s = 0, e = 0, base = 0;
    if (!c.mark(ep, s, e, false, false, source, base)) {
        KSeerror->addpos(EE_CHUNK_MARK, line, c.column);
        // The error shows the whole text, as when the chunk was marked in it.
        KSExecContext wc(ep);
        objecttext(o, partid, wc);
        KSeerror->add(EE_CHUNK_OF_VALUE, line, c.column, wc.gettext());
        return ES_ERROR;
    }
    // A slice of the text marked: no copy.
    ep.value.narrow(s - base, e - base);
    return ES_NORMAL;
}

KSExecStatus gettext(KSChunk& c, KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    uint32_t line = c.KSExpression::line;
    // The contents of a url are the container unless object parts follow it
    // (a field of the stack file it holds).
    if (c.url && !c.hasobjectparts() && c.desttype <= CD_PENDING) return ES_NORMAL;
    if (!c.getobj(ep, o, partid, true) || !o) {
        KSeerror->addpos(EE_CHUNK_NO_OBJECT, line, c.column);
        return ES_ERROR;
    }
    if (!objecttext(o, partid, ep)) {
        KSeerror->addpos(istextobject(o) ? EE_CHUNK_NO_TEXT : EE_CHUNK_TEXTLESS_OBJECT, line, c.column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// The replacement of [s, e) of the whole text by v in a field whose text
// from base on was old and was marked as marked. When the chunk's marking
// had to add delimiters to reach it (a line, item or word past the end),
// the field gets them first, as a variable would: what the marked text has
// that the old one lacks goes in where the two part; then the value
// replaces the chunk.
void putfieldrange(KSObject* o, uint32_t partid, KSString old, KSString marked, uint32_t base, uint32_t s,
                   uint32_t e, KSString v) {
    auto* field = static_cast<KSControl*>(o);
    if (marked.length != old.length) {
        uint32_t limit = std::min(old.length, marked.length);
        uint32_t prefix = 0;
        while (prefix < limit && old.ptr[prefix] == marked.ptr[prefix]) prefix++;
        uint32_t suffix = 0;
        while (suffix < limit - prefix && old.ptr[old.length - 1 - suffix] == marked.ptr[marked.length - 1 - suffix])
            suffix++;
        KSfieldservices.settextindex(field, partid, base + prefix, base + old.length - suffix,
                                     KSString(marked.ptr + prefix, marked.length - suffix - prefix));
    }
    KSfieldservices.settextindex(field, partid, s, e, v);
}

KSExecStatus set(KSChunk& c, KSExecContext& ep, uint32_t prep) {
    uint32_t line = c.KSExpression::line;
    auto failed = [&](uint16_t code) {
        KSeerror->addpos(code, line, c.column);
        return ES_ERROR;
    };
    KSObject* o = nullptr;
    uint32_t partid = 0;
    KSExecContext rc(ep);
    if (!readurl(c, rc)) return ES_ERROR;
    if (!c.getobj(rc, o, partid, true) || !o) return failed(EE_CHUNK_PUT_OBJECT);
    if (!istextobject(o)) return failed(EE_CHUNK_PUT_TEXTLESS);
    if (!ep.num2str()) return failed(EE_CHUNK_STORE);
    KSValue keep = ep.value;
    KSString v = ep.gettext();
    bool field = isfield(o) && KSfieldservices.settextindex && KSfieldservices.settext;
    if (field && !c.hastextparts()) {
        auto* f = static_cast<KSControl*>(o);
        if (prep == PT_INTO) KSfieldservices.settext(f, partid, v);
        else if (prep == PT_BEFORE) KSfieldservices.settextindex(f, partid, 0, 0, v);
        else KSfieldservices.settextindex(f, partid, UINT32_MAX, UINT32_MAX, v);
        return ES_NORMAL;
    }
    KSExecContext cc(ep);
    if (field && KSfieldservices.gettext) {
        FieldLines source(o, partid);
        uint32_t s = 0, e = 0, base = 0;
        if (!markfield(c, source, cc, true, false, s, e, base)) return failed(EE_CHUNK_MARK);
        if (prep == PT_BEFORE) e = s;
        else if (prep == PT_AFTER) s = e;
        putfieldrange(o, partid, source.old.textview(), cc.gettext(), base, s, e, v);
        return ES_NORMAL;
    }
    if (!objecttext(o, partid, cc)) return failed(EE_CHUNK_NO_TEXT);
    uint32_t s = 0, e = cc.value.textlength();
    if (c.hastextparts() && !c.mark(cc, s, e, true, false)) return failed(EE_CHUNK_MARK);
    if (prep == PT_BEFORE) e = s;
    else if (prep == PT_AFTER) s = e;
    // Other objects: the text property with the chunk replaced.
    cc.replace(v, s, e);
    if (!o->setprop(partid, P_TEXT, cc, KSString(), KSString(), false)) return failed(EE_CHUNK_NO_TEXT);
    return ES_NORMAL;
}

KSExecStatus getprop(KSChunk& c, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    uint32_t line = c.KSExpression::line;
    if (!propertyobject(c, ep, o, partid)) return ES_ERROR;
    if (!isobjectchunk(c)) {
        uint32_t si = 0, ei = 0;
        if (!isfield(o) || !KSfieldservices.gettextatts || !c.hastextparts()) {
            KSeerror->addpos(EE_CHUNK_NO_TEXT, line, c.column);
            return ES_ERROR;
        }
        if (!fieldrange(c, o, partid, ep, si, ei, false)) return ES_ERROR;
        if (!KSfieldservices.gettextatts(static_cast<KSControl*>(o), partid, which, ep, effective, si, ei)) {
            KSeerror->addpos(EE_CHUNK_PROPERTY, line, c.column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (!o->getprop(partid, which, ep, key, effective)) {
        KSeerror->addpos(EE_CHUNK_PROPERTY, line, c.column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// ---- menu-line markers ------------------------------------------------------------------

// The markers of the menu line where a piece of a button's text starts: a
// leading "(" disables it; "!" and a letter mark it checked ("c" for "n")
// or chosen ("r" for "u") when hilited, and an unmarked line hilited gets
// "!c"; a separator has no mark. Missing lines are made; the text is
// written back only when it changed.
KSExecStatus markmenuline(KSChunk& c, KSObject* o, uint32_t partid, KSExecContext& ep, uint32_t which,
                          bool value) {
    uint32_t line = c.KSExpression::line;
    KSExecContext cc(ep);
    if (!objecttext(o, partid, cc)) {
        KSeerror->addpos(EE_MENU_MARK, line, c.column);
        return ES_ERROR;
    }
    KSValue oldvalue = cc.value;
    uint32_t s = 0, e = 0;
    if (!c.mark(cc, s, e, true, false)) {
        KSeerror->addpos(EE_CHUNK_MARK, line, c.column);
        return ES_ERROR;
    }
    KSString marked = cc.gettext();
    std::string text(marked.ptr, marked.length);
    // The markers stand after the tabs that nest the line; a "(" there
    // disables it unless a second one follows ("((" is a parenthesis of the
    // words), and "-" or "(-" makes it a separator.
    size_t at = s;
    while (at < text.size() && text[at] == '\t') at++;
    auto isparen = [&](size_t i) { return i < text.size() && text[i] == '('; };
    bool disabled = isparen(at) && !isparen(at + 1);
    auto isdash = [&](size_t i) { return i < text.size() && text[i] == '-'; };
    bool separator = isdash(at) || (isparen(at) && isdash(at + 1));
    if (which == P_DISABLED) {
        if (value && !disabled && !isparen(at)) text.insert(at, 1, '(');
        else if (!value && disabled) text.erase(at, 1);
    } else if (!separator) {
        // The mark is "!" and a letter after the disabling "("; a line
        // without one gets the check mark, and its words stay.
        if (disabled) at++;
        if (at + 1 < text.size() && text[at] == '!' && text[at + 1] != '\n') {
            char& mark = text[at + 1];
            if (value) mark = mark == 'n' ? 'c' : mark == 'u' ? 'r' : mark;
            else mark = mark == 'c' ? 'n' : mark == 'r' ? 'u' : mark;
        } else if (value) {
            text.insert(at, "!c");
        }
    }
    KSString old = oldvalue.textview();
    if (text.size() == old.length && std::memcmp(text.data(), old.ptr, old.length) == 0) return ES_NORMAL;
    cc.copysvalue(KSString(text.data(), uint32_t(text.size())));
    if (!o->setprop(partid, P_TEXT, cc, KSString(), KSString(), false)) {
        KSeerror->addpos(EE_CHUNK_STORE, line, c.column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

KSExecStatus changeprop(KSChunk& c, KSExecContext& ep, uint32_t which, bool value) {
    uint32_t line = c.KSExpression::line;
    KSObject* o = nullptr;
    uint32_t partid = 0;
    KSExecContext rc(ep);
    if (!readurl(c, rc) || !c.getobj(rc, o, partid, true) || !o) {
        KSeerror->addpos(EE_MENU_MARK, line, c.column);
        return ES_ERROR;
    }
    if (isobjectchunk(c)) {
        KSExecContext vc(ep);
        vc.setboolean(value);
        if (!o->setprop(partid, which, vc, KSString(), KSString(), false)) {
            KSeerror->addpos(EE_CHUNK_PROPERTY, line, c.column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (o->gettype() != OT_BUTTON || !c.hastextparts()) {
        KSeerror->addpos(EE_MENU_MARK, line, c.column);
        return ES_ERROR;
    }
    return markmenuline(c, o, partid, ep, which, value);
}

KSExecStatus setprop(KSChunk& c, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                     bool effective) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    uint32_t line = c.KSExpression::line;
    if (!propertyobject(c, ep, o, partid)) return ES_ERROR;
    if (!isobjectchunk(c) && o->gettype() == OT_BUTTON && c.hastextparts()) {
        // A button's menu lines take enabled, disabled and hilite.
        bool on = false;
        if (!ksstringtoboolean(ep.gettext(), on)) {
            KSeerror->add(EE_OBJECT_BOOLEAN, 0, 0, ep.gettext());
            return ES_ERROR;
        }
        if (which == P_ENABLED) return markmenuline(c, o, partid, ep, P_DISABLED, !on);
        return markmenuline(c, o, partid, ep, which == P_DISABLED ? P_DISABLED : P_HILITE, on);
    }
    if (!isobjectchunk(c)) {
        uint32_t si = 0, ei = 0;
        if (!isfield(o) || !KSfieldservices.settextatts || !c.hastextparts()) {
            KSeerror->addpos(EE_CHUNK_NO_TEXT, line, c.column);
            return ES_ERROR;
        }
        if (!fieldrange(c, o, partid, ep, si, ei, false)) return ES_ERROR;
        if (!KSfieldservices.settextatts(static_cast<KSControl*>(o), partid, which, ep, si, ei)) {
            KSeerror->addpos(EE_CHUNK_PROPERTY, line, c.column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (!o->setprop(partid, which, ep, name, key, effective)) {
        KSeerror->addpos(EE_CHUNK_PROPERTY, line, c.column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// Deletes the stack, clip, card or control the chunk names. The object is
// freed once the event is over.
KSExecStatus del(KSChunk& c, KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    KSExecContext rc(ep);
    uint32_t line = c.KSExpression::line;
    if (!readurl(c, rc)) return ES_ERROR;
    if (!c.getobj(rc, o, partid, true)) {
        KSeerror->addpos(EE_CHUNK_NO_OBJECT, line, c.column);
        return ES_ERROR;
    }
    if (!isobjectchunk(c)) {
        if (!c.hastextparts()) {
            KSeerror->addpos(EE_CHUNK_NO_TEXT, line, c.column);
            return ES_ERROR;
        }
        KSExecContext cc(ep);
        if (isfield(o) && KSfieldservices.settextindex && KSfieldservices.gettext) {
            FieldLines source(o, partid);
            uint32_t s = 0, e = 0, base = 0;
            if (!c.mark(cc, s, e, false, true, source, base)) {
                KSeerror->addpos(EE_CHUNK_MARK, line, c.column);
                return ES_ERROR;
            }
            KSfieldservices.settextindex(static_cast<KSControl*>(o), partid, s, e, KSString());
            return ES_NORMAL;
        }
        if (!objecttext(o, partid, cc)) {
            KSeerror->addpos(EE_CHUNK_NO_TEXT, line, c.column);
            return ES_ERROR;
        }
        uint32_t s = 0, e = 0;
        if (!c.mark(cc, s, e, false, true)) {
            KSeerror->addpos(EE_CHUNK_MARK, line, c.column);
            return ES_ERROR;
        }
        cc.replace(KSString(), s, e);
        if (!o->setprop(partid, P_TEXT, cc, KSString(), KSString(), false)) {
            KSeerror->addpos(EE_CHUNK_NO_TEXT, line, c.column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    uint32_t t = o->gettype();
    bool deletable = t == OT_STACK || t == OT_AUDIO_CLIP || t == OT_VIDEO_CLIP || t == OT_CARD ||
                     (t >= OT_GROUP && t <= OT_FIELD);
    if (!deletable) {
        KSeerror->addpos(EE_CHUNK_NO_OBJECT, line, c.column);
        return ES_ERROR;
    }
    if (!o->del()) {
        KSeerror->addpos(EE_CHUNK_CANT_DELETE, line, c.column);
        return ES_ERROR;
    }
    ksholddeleted(o);
    return ES_NORMAL;
}

KSExecStatus count(KSChunk& c, uint32_t type, uint32_t othertype, KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    KSExecContext rc(ep);
    if (!readurl(c, rc)) return ES_ERROR;
    if (!c.getobj(rc, o, partid, true)) {
        // Only a chunk without object parts counts in the default stack: a
        // part that names nothing is an error, not another object.
        if (c.hasobjectparts() || c.url || c.desttype > CD_PENDING) return ES_ERROR;
        o = KSdefaultstack;
    }
    uint32_t n = 0;
    if (o) {
        uint32_t t = o->gettype();
        if (type == CT_MARKED) {
            KSStack* s = t == OT_GROUP ? nullptr : o->getstack();
            if (t == OT_GROUP) {
                o->count(OT_CARD, 0, nullptr, n);
            } else if (s) {
                s->setmarkedonly();
                s->count(OT_CARD, 0, nullptr, n);
                s->clearmarkedonly();
            }
        } else if (t == OT_CARD || t == OT_GROUP || t == OT_STACK) {
            o->count(type, othertype, nullptr, n);
        }
    }
    ep.setnumber(double(n));
    return ES_NORMAL;
}

} // namespace

bool ksresolvechunk(KSChunk& chunk, KSExecContext& ep, KSObject*& object, uint32_t& partid,
                    bool recurse) {
    Resolver r(chunk, ep);
    return r.run(ep, object, partid, recurse);
}

void ksinstallobjectreferences() {
    KSchunkobjects.getobj = getobj;
    KSchunkobjects.gettext = gettext;
    KSchunkobjects.getpiece = getpiece;
    KSchunkobjects.set = set;
    KSchunkobjects.count = count;
    KSchunkobjects.del = del;
    KSchunkobjects.getprop = getprop;
    KSchunkobjects.setprop = setprop;
    KSchunkobjects.changeprop = changeprop;
    KSfindobjecthook = findobject;
}
