/*
 * Connects the user's X input method to the engine, with one input context per window. setactive
 * creates a context on first use and moves the focus; events are meant to pass through filter
 * first, and a key press the method leaves over is turned into text by lookup. While text is being
 * composed, the method's callbacks edit the copy held in the window's Context, and post queues a
 * snapshot of it that nextevent hands out later. Without a usable input method `im` is null, no
 * context is made, and filter and lookup return false.
 */
#include "host/x11input.h"

#include <X11/Xutil.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string_view>

#include "os/encodings.h"

// One window's input context and the text being composed in it, as code
// points with the look the input method asks for each.
struct KSX11Input::Context {
    // The callbacks receive only a Context pointer, and this leads them back to the queue. The
    // Context must therefore stay at one address while its input context lives, which holding it
    // by unique_ptr ensures.
    KSX11Input* owner = nullptr;
    Window window = None;
    uint32_t id = 0;
    XIC ic = nullptr;
    XIMCallback start{}, done{}, draw{}, caret{};
    std::u32string text;
    // Runs parallel to text, one entry per code point; an edit to one has to be made to the other.
    std::vector<unsigned long> looks;
    int32_t position = 0;
};

namespace {

// At most count code points of UTF-8; a broken sequence gives U+FFFD.
std::u32string fromutf8(const char* s, size_t count) {
    // The limit counts code points, not bytes, because an XIMText gives its length in characters.
    // A null string gives an empty result.
    std::u32string out;
    if (!s) return out;
    std::string_view text(s);
    size_t i = 0;
    while (i < text.size() && out.size() < count) {
        uint32_t c;
        out.push_back(KSOS::nextutf8(text, i, c) ? char32_t(c) : char32_t(0xFFFD));
    }
    return out;
}

}  // namespace

KSX11Input::KSX11Input(Display* d) : dpy(d) {
    // Input methods belong to the user's locale: it is taken for opening
    // (the method keeps it) and the process's own is put back.
    const char* was = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string that the first one returned.
    std::string keep = was ? was : "C";
    if (std::setlocale(LC_CTYPE, "") && XSupportsLocale()) {
        utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        XSetLocaleModifiers("");
        im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    }
    std::setlocale(LC_CTYPE, keep.c_str());
    if (!im) return;
    XIMStyles* styles = nullptr;
    // XGetIMValues returns null on success, hence the negation.
    if (!XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) && styles) {
        for (unsigned short i = 0; i < styles->count_styles; i++) {
            XIMStyle s = styles->supported_styles[i];
            if (s == (XIMPreeditCallbacks | XIMStatusNothing)) callbacks = true;
            if (s == (XIMPreeditNothing | XIMStatusNothing)) plain = true;
        }
        XFree(styles);
    }
    // The callbacks get the text in the locale's encoding: only UTF-8 is read.
    callbacks = callbacks && utf8;
    // With neither style on offer no context could be created, so the method is closed and the
    // rest of the class sees a null im.
    if (!callbacks && !plain) {
        XCloseIM(im);
        im = nullptr;
    }
}

KSX11Input::~KSX11Input() {
    // The input contexts belong to the method and are destroyed before it is closed.
    for (auto& [w, c] : contexts)
        if (c->ic) XDestroyIC(c->ic);
    contexts.clear();
    if (im) XCloseIM(im);
}

KSX11Input::Context* KSX11Input::contextof(Window w) {
    auto found = contexts.find(w);
    return found == contexts.end() ? nullptr : found->second.get();
}

// True means the input method has taken the event, and it must not be handled further.
bool KSX11Input::filter(XEvent& x) { return im && XFilterEvent(&x, None); }

// False means no input context was asked, and text and sym are left as they were. Releases are
// turned away because Xutf8LookupString is defined for key presses only.
bool KSX11Input::lookup(XKeyEvent& key, std::string& text, KeySym& sym) {
    Context* c = contextof(key.window);
    if (!c || !c->ic || key.type != KeyPress) return false;
    std::vector<char> buffer(64);
    Status status = 0;
    int n = Xutf8LookupString(c->ic, &key, buffer.data(), int(buffer.size()), &sym, &status);
    // On overflow the call returns the size it needs and can be repeated with the same event: for
    // 200 bytes the buffer grows to 201.
    if (status == XBufferOverflow) {
        buffer.resize(size_t(n) + 1);
        n = Xutf8LookupString(c->ic, &key, buffer.data(), int(buffer.size()), &sym, &status);
    }
    // The status tells which results are valid. Committed text may come without a key symbol, and
    // a key such as an arrow without text, so the invalid half is emptied.
    if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
    text.assign(buffer.data(), (status == XLookupChars || status == XLookupBoth) && n > 0 ? size_t(n) : 0);
    return true;
}

// Switching off only takes the focus away; the context is kept for the next time the window
// becomes active.
void KSX11Input::setactive(Window w, uint32_t id, bool on) {
    if (!im) return;
    Context* c = contextof(w);
    if (!on) {
        if (c && c->ic) XUnsetICFocus(c->ic);
        return;
    }
    if (!c) {
        auto made = std::make_unique<Context>();
        c = made.get();
        c->owner = this;
        c->window = w;
        c->id = id;
        if (callbacks) {
            // The start callback answers the longest text it allows: its
            // type differs from the others' in that alone.
            c->start = {reinterpret_cast<XPointer>(c),
                        reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(preeditstart))};
            c->done = {reinterpret_cast<XPointer>(c), reinterpret_cast<XIMProc>(preeditdone)};
            c->draw = {reinterpret_cast<XPointer>(c), reinterpret_cast<XIMProc>(preeditdraw)};
            c->caret = {reinterpret_cast<XPointer>(c), reinterpret_cast<XIMProc>(preeditcaret)};
            XVaNestedList attrs = XVaCreateNestedList(0, XNPreeditStartCallback, &c->start, XNPreeditDoneCallback,
                                                      &c->done, XNPreeditDrawCallback, &c->draw,
                                                      XNPreeditCaretCallback, &c->caret, nullptr);
            c->ic = XCreateIC(im, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, w,
                              XNFocusWindow, w, XNPreeditAttributes, attrs, nullptr);
            XFree(attrs);
        }
        // Also reached when creating the callback style failed: the plain style still gives input,
        // but without the composing events.
        if (!c->ic && plain)
            c->ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w,
                              XNFocusWindow, w, nullptr);
        if (c->ic) {
            // The method may want events the window does not ask for yet.
            unsigned long wanted = 0;
            XWindowAttributes a{};
            // The window's present mask is kept in the new one because XSelectInput replaces the
            // whole mask of this client.
            if (!XGetICValues(c->ic, XNFilterEvents, &wanted, nullptr) && XGetWindowAttributes(dpy, w, &a))
                XSelectInput(dpy, w, a.your_event_mask | long(wanted));
        }
        // Stored even if no input context could be created, so later calls do not try again. This
        // is why the other methods test ic as well as the Context.
        contexts[w] = std::move(made);
    }
    if (c->ic) XSetICFocus(c->ic);
}

void KSX11Input::reset(Window w) {
    Context* c = contextof(w);
    if (!c || !c->ic) return;
    // The field keeps the text it shows: what the method hands back is
    // already there.
    if (char* s = Xutf8ResetIC(c->ic)) XFree(s);
    c->text.clear();
    c->looks.clear();
    c->position = 0;
}

void KSX11Input::setspot(Window w, int32_t x, int32_t y) {
    Context* c = contextof(w);
    if (!c || !c->ic) return;
    // XPoint holds shorts, so a coordinate of 40000 is held to 32767 instead of wrapping to a
    // negative one.
    XPoint spot{short(std::clamp(x, -32768, 32767)), short(std::clamp(y, -32768, 32767))};
    XVaNestedList attrs = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    XSetICValues(c->ic, XNPreeditAttributes, attrs, nullptr);
    XFree(attrs);
}

void KSX11Input::forget(Window w) {
    auto found = contexts.find(w);
    if (found == contexts.end()) return;
    uint32_t id = found->second->id;
    // Destroyed while the Context still exists, since its callbacks point into it. The queue is
    // cleaned last, which also removes anything they post meanwhile.
    if (found->second->ic) XDestroyIC(found->second->ic);
    contexts.erase(found);
    std::erase_if(pending, [id](const KSHostEvent& e) { return e.window == id; });
}

bool KSX11Input::nextevent(KSHostEvent& e) {
    if (pending.empty()) return false;
    e = std::move(pending.front());
    pending.pop_front();
    return true;
}

// Queues a copy of the state at this moment, so later edits do not alter events still waiting. The
// event carries the id given to setactive, not the X window.
void KSX11Input::post(Context& c, KSHostEventKind kind) {
    KSHostEvent e;
    e.kind = kind;
    e.window = c.id;
    if (kind == HE_PREEDIT_DRAW) {
        for (char32_t ch : c.text) KSOS::pututf8(e.input, ch);
        e.caret = std::clamp<int32_t>(c.position, 0, int32_t(c.text.size()));
        // The clause being converted shows reversed.
        auto first = std::find_if(c.looks.begin(), c.looks.end(), [](unsigned long l) { return l & XIMReverse; });
        auto last = std::find_if(first, c.looks.end(), [](unsigned long l) { return !(l & XIMReverse); });
        e.clausefrom = int32_t(first - c.looks.begin());
        e.clauseto = int32_t(last - c.looks.begin());
    }
    pending.push_back(std::move(e));
}

int KSX11Input::preeditstart(XIC, XPointer client, XPointer) {
    auto* c = reinterpret_cast<Context*>(client);
    c->text.clear();
    c->looks.clear();
    c->position = 0;
    c->owner->post(*c, HE_PREEDIT_START);
    return -1;  // no limit on its length
}

void KSX11Input::preeditdone(XIC, XPointer client, XPointer) {
    auto* c = reinterpret_cast<Context*>(client);
    c->text.clear();
    c->looks.clear();
    c->position = 0;
    c->owner->post(*c, HE_PREEDIT_DONE);
}

void KSX11Input::preeditdraw(XIC, XPointer client, XPointer call) {
    auto* c = reinterpret_cast<Context*>(client);
    auto* d = reinterpret_cast<XIMPreeditDrawCallbackStruct*>(call);
    if (!d) return;
    // What the method says to replace is held to the text there is.
    size_t first = std::min<size_t>(size_t(std::max(d->chg_first, 0)), c->text.size());
    size_t count = std::min<size_t>(size_t(std::max(d->chg_length, 0)), c->text.size() - first);
    std::u32string with;
    std::vector<unsigned long> looks;
    // A null text means pure deletion: `with` stays empty and the range is simply removed.
    if (XIMText* t = d->text) {
        if (t->encoding_is_wchar) {
            for (unsigned short i = 0; t->string.wide_char && i < t->length && t->string.wide_char[i]; i++)
                with.push_back(char32_t(t->string.wide_char[i]));
        } else {
            with = fromutf8(t->string.multi_byte, t->length);
        }
        // `with` never has more entries than the length the method gave, so the index stays inside
        // its feedback array.
        for (size_t i = 0; i < with.size(); i++) looks.push_back(t->feedback ? t->feedback[i] : 0);
    }
    c->text.replace(first, count, with);
    // The same range is swapped in looks to keep it in step: replacing two of four code points by
    // one leaves three entries in both.
    c->looks.erase(c->looks.begin() + long(first), c->looks.begin() + long(first + count));
    c->looks.insert(c->looks.begin() + long(first), looks.begin(), looks.end());
    // Stored as given; post holds it to the text when it builds the event.
    c->position = d->caret;
    c->owner->post(*c, HE_PREEDIT_DRAW);
}

void KSX11Input::preeditcaret(XIC, XPointer client, XPointer call) {
    auto* c = reinterpret_cast<Context*>(client);
    auto* p = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(call);
    if (!p) return;
    switch (p->direction) {
    case XIMAbsolutePosition: c->position = p->position; break;
    case XIMForwardChar: c->position++; break;
    case XIMBackwardChar: c->position--; break;
    case XIMLineStart: c->position = 0; break;
    case XIMLineEnd: c->position = int32_t(c->text.size()); break;
    // Other directions leave the caret where it is, but the position is still reported back and an
    // event posted.
    default: break;
    }
    // Stepping forward at the end or back at the start stays in place. The result is written into
    // the call structure, where the input method reads the new caret position.
    c->position = std::clamp<int32_t>(c->position, 0, int32_t(c->text.size()));
    p->position = c->position;
    c->owner->post(*c, HE_PREEDIT_DRAW);
}
