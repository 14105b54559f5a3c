// External plug-ins: loading them for a stack, calling their commands and
// functions, and the callbacks through which they reach the engine.
#include "os/paths.h"
#include "net/externals.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/enginestate.h"
#include "object/fieldservices.h"
#include "object/object.h"
#include "object/stack.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/pathservices.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"
#include "script/varref.h"

// One loaded plug-in of a stack.
struct KSLoadedExternal {
    void* library;  // the dlopen handle
    std::string path;  // the shared object's file
    std::string name;
    const KSExternalRow* table;
    void (*release)(void*);  // the plug-in's free function (may be null)
    bool stays;  // its bundle asks to stay loaded
};

struct KSBundleExternals {
    std::vector<KSLoadedExternal> loaded;  // in load order
};

namespace {

// ---- shared objects ---------------------------------------------------------------------

// Plug-in code is running (a handler, getXtable): a library unloaded
// meanwhile is closed only once the outermost call has returned, so no
// call returns into code that has gone.
uint32_t calldepth = 0;
std::vector<KSLoadedExternal> closing;

// Stacks given an idle callback by a plug-in: when a library goes, the
// callbacks into it go too.
std::vector<KSStack*> idlestacks;

struct PluginCall {
    PluginCall() { calldepth++; }
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;
};

// Whether code at address lies in the library of that handle.
bool inlibrary(const void* address, void* library) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return h == library;
}

void closelibrary(const KSLoadedExternal& x) {
    if (calldepth > 0) {
        closing.push_back(x);
        return;
    }
    // Callbacks into this library, if closing unmaps it.
    std::vector<KSStack*> into;
    for (KSStack* s : idlestacks)
        if (inlibrary(reinterpret_cast<const void*>(s->getidlecallback()), x.library)) into.push_back(s);
    dlclose(x.library);
    if (void* still = dlopen(x.path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return;
    }
    for (KSStack* s : into) {
        s->clearidlecallback();
        idlestacks.erase(std::remove(idlestacks.begin(), idlestacks.end(), s), idlestacks.end());
    }
}

PluginCall::~PluginCall() {
    if (--calldepth > 0 || closing.empty()) return;
    std::vector<KSLoadedExternal> now;
    now.swap(closing);
    for (const KSLoadedExternal& x : now) closelibrary(x);
}

bool isfolder(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A bundle folder's information file asks the plug-in to stay loaded.
bool asksstay(const std::string& folder) {
    std::ifstream info(folder + "/wntinfo");
    std::string line;
    while (std::getline(info, line)) {
        size_t b = line.find_first_not_of(" \t\r");
        size_t e = line.find_last_not_of(" \t\r");
        if (b != std::string::npos && line.compare(b, e - b + 1, "wntdontunload") == 0) return true;
    }
    return false;
}

// Opens the shared object a line of the externals property names: the file
// itself, or in a folder the library named after the folder. Relative
// paths go through the path layer like every file name, so the loader's
// own search path is never used.
bool loadbundle(const std::string& line, KSLoadedExternal& x) {
    std::string sys;
    if (line.empty() || !KSOS::syspath(line, sys)) return false;
    x.stays = false;
    if (isfolder(sys)) {
        while (sys.size() > 1 && sys.back() == '/') sys.pop_back();
        std::string base = sys.substr(sys.rfind('/') + 1);
        size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.resize(dot);
        x.stays = asksstay(sys);
        sys += "/" + base + ".so";
    }
    x.library = dlopen(sys.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!x.library) {
        dlerror();
        return false;
    }
    x.path = sys;
    return true;
}

// Stacks whose plug-ins are being loaded: a getXtable that sends a
// message which reaches its stack does not load the list again.
std::vector<KSStack*> loading;

void loadexternals(KSStack& stack) {
    const std::optional<std::string>& property = stack.getexternals();
    // Native code reaches files and programs as it likes: while their
    // access is off nothing loads (as if the paths named nothing).
    if (KSnofiles || stack.bundles() || !property || property->empty()) return;
    if (std::find(loading.begin(), loading.end(), &stack) != loading.end()) return;
    loading.push_back(&stack);
    const std::string text = *property;  // a plug-in's script may change the property meanwhile
    auto* loaded = new KSBundleExternals();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        KSLoadedExternal x{};
        if (!loadbundle(line, x)) continue;
        auto getxtable = reinterpret_cast<KSGetXtable>(dlsym(x.library, "getXtable"));
        if (!getxtable) {
            dlclose(x.library);
            continue;
        }
        const char* name = nullptr;
        const KSExternalRow* table = nullptr;
        void (*release)(void*) = nullptr;
        {
            PluginCall call;
            getxtable(KSexternaltable, ksextfree, &name, &table, &release);
        }
        x.name = name ? name : "";
        x.table = table;
        x.release = release;
        loaded->loaded.push_back(std::move(x));
    }
    loading.erase(std::find(loading.begin(), loading.end(), &stack));
    // Nothing loaded: a later window tries again.
    if (loaded->loaded.empty()) delete loaded;
    else {
        stack.bundles() = loaded;
        kspathchanged();
    }
}

void unloadexternals(KSStack& stack) {
    if (KSBundleExternals* loaded = stack.bundles()) {
        stack.bundles() = nullptr;
        kspathchanged();
        for (auto x = loaded->loaded.rbegin(); x != loaded->loaded.rend(); ++x)
            if (!x->stays) closelibrary(*x);
        delete loaded;
    }
    stack.clearidlecallback();
    idlestacks.erase(std::remove(idlestacks.begin(), idlestacks.end(), &stack), idlestacks.end());
}

// ---- calls ------------------------------------------------------------------------------

bool rowmatches(const KSExternalRow& row, KSString name, const char* type) {
    return row.type && row.handler && std::strcmp(row.type, type) == 0 && std::strlen(row.name) == name.length &&
           name.equalsnocase(KSString(row.name));
}

KSExecStatus callbundleexternal(KSStack& stack, uint8_t kind, KSString name, KSParameter* params) {
    const KSBundleExternals* loaded = stack.getbundles();
    // One loaded before access was turned off is not called either.
    if (!loaded || KSnofiles) return ES_NOT_HANDLED;
    const char* type = kind == HT_FUNCTION ? "F" : "C";
    KSExternalHandler handler = nullptr;
    void (*release)(void*) = nullptr;
    for (const KSLoadedExternal& x : loaded->loaded) {
        for (const KSExternalRow* row = x.table; row && row->name && row->name[0]; row++)
            if (rowmatches(*row, name, type)) {
                handler = row->handler;
                break;
            }
        if (handler) {
            release = x.release;
            break;
        }
    }
    if (!handler) return ES_NOT_HANDLED;
    // The parameters, each a text of its own.
    KSExecContext ep(&stack, nullptr, nullptr);
    std::vector<std::string> values;
    for (KSParameter* p = params; p; p = p->next) {
        if (p->eval(ep) != ES_NORMAL) return ES_ERROR;
        values.push_back(ep.getstring());
    }
    std::vector<char*> args;
    args.reserve(values.size() + 1);
    for (std::string& v : values) args.push_back(v.data());
    args.push_back(nullptr);
    char* result = nullptr;
    int pass = 0;
    int error = 0;
    {
        PluginCall call;
        handler(args.data(), int(values.size()), &result, &pass, &error);
        if (result) {
            KSresultvar->copytext(KSString(result));
            if (release) release(result);
        } else {
            KSresultvar->clear();
        }
    }
    if (error) return ES_ERROR;
    return pass ? ES_PASS : ES_NORMAL;
}

std::string listloaded(const KSStack& stack, uint32_t kind) {
    std::string out;
    const KSBundleExternals* loaded = stack.getbundles();
    if (!loaded) return out;
    auto add = [&out](const char* name) {
        if (!out.empty()) out += '\n';
        out += name;
    };
    for (const KSLoadedExternal& x : loaded->loaded) {
        if (kind == 0) {
            add(x.name.c_str());
            continue;
        }
        const char* type = kind == 2 ? "F" : "C";
        for (const KSExternalRow* row = x.table; row && row->name && row->name[0]; row++)
            if (row->type && std::strcmp(row->type, type) == 0) add(row->name);
    }
    return out;
}

// ---- the callbacks ----------------------------------------------------------------------

// A new text for the plug-in, released with ksextfree.
char* newtext(const std::string& s) {
    char* t = static_cast<char*>(std::malloc(s.size() + 1));
    if (!t) return nullptr;
    std::memcpy(t, s.data(), s.size());
    t[s.size()] = 0;
    return t;
}

std::string textof(const void* p) { return p ? std::string(static_cast<const char*>(p)) : std::string(); }

// The context of the call that reached the plug-in: its handler evaluates
// and resolves variables.
KSExecContext* callercontext() { return KScurrentcontext && KScurrentcontext->handler ? KScurrentcontext : nullptr; }

char* setidle(const void* a1, const void*, const void*, int*) {
    if (KSStack* s = KSdefaultstack) {
        s->setidlecallback(reinterpret_cast<void (*)()>(const_cast<void*>(a1)));
        if (std::find(idlestacks.begin(), idlestacks.end(), s) == idlestacks.end()) idlestacks.push_back(s);
    }
    return nullptr;
}

char* setidlerate(const void* a1, const void*, const void*, int*) {
    // The idleRate property's own range.
    KSidlerate = int32_t(std::clamp<intptr_t>(reinterpret_cast<intptr_t>(a1), 1, UINT16_MAX));
    return nullptr;
}

char* sendmessage(const void* a1, const void*, const void*, int* error) {
    // The machine-stack check stays on: plug-in frames sit on the same
    // stack, and an external that calls itself through a message would
    // otherwise recurse until the process dies.
    KSCard* card = KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr;
    bool ok = card && card->domess(KSString(textof(a1)));
    *error = ok ? 0 : 1;
    return nullptr;
}

char* evaluate(const void* a1, const void*, const void*, int* error) {
    KSExecContext* caller = callercontext();
    if (!caller) {
        *error = 1;
        return nullptr;
    }
    KSExecContext ep(*caller);
    ep.copysvalue(KSString(textof(a1)));
    KSExecStatus stat = caller->handler->eval(ep);
    *error = stat == ES_NORMAL ? 0 : stat == ES_ERROR ? 1 : 2;
    return newtext(ep.getstring());
}

char* getglobal(const void* a1, const void*, const void*, int* error) {
    KSVariable* v = ksfindglobal(KSString(textof(a1)), false);
    if (!v) {
        *error = 1;
        return nullptr;
    }
    KSExecContext ep;
    v->eval(ep);
    *error = 0;
    return newtext(ep.getstring());
}

char* setglobal(const void* a1, const void* a2, const void*, int* error) {
    if (KSVariable* v = ksfindglobal(KSString(textof(a1)), true)) v->copytext(KSString(textof(a2)));
    *error = 0;
    return nullptr;
}

// A field or image of the current card of the default stack, by name or
// number or by id, in the card layer ("true"), the background's ("false")
// or the lookup's own.
KSObject* findcontrol(uint32_t type, const void* which, bool byid, const void* layer) {
    KSCard* card = KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr;
    if (!card) return nullptr;
    std::string l = textof(layer);
    uint32_t scope = l == "true" ? uint32_t(CT_CARD) : l == "false" ? uint32_t(CT_BACKGROUND) : 0;
    return card->getchild(byid ? CT_ID : CT_EXPRESSION, KSString(textof(which)), type, scope);
}

template <bool byid>
char* getfield(const void* a1, const void* a2, const void*, int* error) {
    KSObject* field = findcontrol(OT_FIELD, a1, byid, a2);
    if (!field || !KSfieldservices.gettext) {
        *error = 1;
        return nullptr;
    }
    KSExecContext ep;
    KSfieldservices.gettext(static_cast<KSControl*>(field), 0, ep);
    *error = 0;
    return newtext(ep.getstring());
}

template <bool byid>
char* setfield(const void* a1, const void* a2, const void* a3, int* error) {
    KSObject* field = findcontrol(OT_FIELD, a1, byid, a2);
    if (!field || !KSfieldservices.settext) {
        *error = 1;
        return nullptr;
    }
    KSfieldservices.settext(static_cast<KSControl*>(field), 0, KSString(textof(a3)));
    *error = 0;
    return nullptr;
}

template <bool byid>
char* showimage(const void* a1, const void* a2, const void*, int* error) {
    KSObject* image = findcontrol(OT_IMAGE, a1, byid, a2);
    if (!image) {
        *error = 1;
        return nullptr;
    }
    image->redraw(image->getrect());
    *error = 0;
    return nullptr;
}

char* getvariable(const void* a1, const void*, const void*, int* error) {
    KSExecContext* caller = callercontext();
    *error = 1;
    if (!caller) return nullptr;
    KSExecContext ep(*caller);
    ep.copysvalue(KSString(textof(a1)));
    if (!caller->handler->evalvar(ep)) return nullptr;
    *error = 0;
    return newtext(ep.getstring());
}

char* setvariable(const void* a1, const void* a2, const void*, int* error) {
    KSExecContext* caller = callercontext();
    *error = 1;
    if (!caller) return nullptr;
    KSExecContext ep(*caller);
    ep.copysvalue(KSString(textof(a2)));
    if (caller->handler->setvar(KSString(textof(a1)), ep)) *error = 0;
    return nullptr;
}

// A variable of the calling handler by name, or null.
KSVariable* findvariable(const void* name, KSExecContext*& caller) {
    caller = callercontext();
    if (!caller) return nullptr;
    KSVarref* ref = nullptr;
    if (caller->handler->findvar(KSString(textof(name)), &ref) != PS_NORMAL || !ref) return nullptr;
    KSVariable* v = ref->resolve();
    delete ref;
    return v;
}

// Texts handed out by reference: they stay until the next such callback,
// whatever the scripts do to the variables meanwhile.
std::vector<std::string> lent;

KSExternalString lend(std::string s) {
    lent.push_back(std::move(s));
    return KSExternalString{lent.back().c_str(), uint32_t(lent.back().size())};
}

std::string valueof(KSExecContext& caller, KSVariable* v, const std::string& key) {
    KSExecContext ep(caller);
    ep.copysvalue(KSString(key));
    v->eval(ep, !key.empty());
    return ep.getstring();
}

std::string counted(const KSExternalString* s) {
    return s && s->buffer ? std::string(s->buffer, s->length) : std::string();
}

char* getvariableex(const void* a1, const void* a2, const void* a3, int* error) {
    KSExecContext* caller = nullptr;
    KSVariable* v = findvariable(a1, caller);
    auto* out = static_cast<KSExternalString*>(const_cast<void*>(a3));
    *error = 1;
    if (!v || !out) return nullptr;
    lent.clear();
    *out = lend(valueof(*caller, v, textof(a2)));
    *error = 0;
    return nullptr;
}

char* setvariableex(const void* a1, const void* a2, const void* a3, int* error) {
    KSExecContext* caller = nullptr;
    KSVariable* v = findvariable(a1, caller);
    *error = 1;
    if (!v) return nullptr;
    std::string key = textof(a2);
    KSExecContext ep(*caller);
    ep.copysvalue(KSString(counted(static_cast<const KSExternalString*>(a3))));
    if (v->store(ep, KSString(key), !key.empty(), true, false)) *error = 0;
    return nullptr;
}

char* getarray(const void* a1, const void*, const void* a3, int* error) {
    KSExecContext* caller = nullptr;
    KSVariable* v = findvariable(a1, caller);
    auto* rec = static_cast<KSExternalArray*>(const_cast<void*>(a3));
    *error = 1;
    if (!v || !rec) return nullptr;
    *error = 0;
    uint32_t n = v->getnelements();
    if (rec->count <= 0) {
        rec->count = int32_t(std::min<uint32_t>(n, INT32_MAX));
        return nullptr;
    }
    n = std::min(n, uint32_t(rec->count));
    rec->count = int32_t(n);
    std::vector<const char*> keys(n);
    n = v->listelements(keys.data(), n);
    rec->count = int32_t(n);
    // Keys first, then values: the lent texts must not move once handed out.
    lent.clear();
    lent.reserve(2 * size_t(n));
    std::vector<std::string> names(keys.begin(), keys.begin() + n);
    for (uint32_t i = 0; i < n; i++) {
        KSExternalString k = lend(names[i]);
        if (rec->keys) rec->keys[i] = const_cast<char*>(k.buffer);
    }
    if (rec->values)
        for (uint32_t i = 0; i < n; i++) rec->values[i] = lend(valueof(*caller, v, names[i]));
    return nullptr;
}

char* setarray(const void* a1, const void*, const void* a3, int* error) {
    KSExecContext* caller = nullptr;
    KSVariable* v = findvariable(a1, caller);
    const auto* rec = static_cast<const KSExternalArray*>(a3);
    *error = 1;
    // A negative count is no array: the variable stays as it was.
    if (!v || !rec || rec->count < 0) return nullptr;
    *error = 0;
    v->clear();
    for (int32_t i = 0; i < rec->count; i++) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", int(i + 1));
        std::string key = rec->keys && rec->keys[i] ? std::string(rec->keys[i]) : std::string(number);
        KSExecContext ep(*caller);
        ep.copysvalue(KSString(rec->values ? counted(&rec->values[i]) : std::string()));
        if (!v->store(ep, KSString(key), true, true, false)) *error = 1;
    }
    return nullptr;
}

// Every entry as the plug-in calls it: a plug-in that passes no error
// out value gets none written.
template <KSExternalCallback f>
char* entry(const void* a1, const void* a2, const void* a3, int* error) {
    int e = error ? *error : 0;
    char* text = f(a1, a2, a3, &e);
    if (error) *error = e;
    return text;
}

}  // namespace

void ksextfree(void* text) { std::free(text); }

KSExternalCallback KSexternaltable[KSEXT_COUNT] = {
    entry<setidle>,
    nullptr,
    entry<setidlerate>,
    entry<sendmessage>,
    entry<sendmessage>,
    entry<evaluate>,
    entry<getglobal>,
    entry<setglobal>,
    entry<getfield<false>>,
    entry<getfield<false>>,
    entry<getfield<true>>,
    entry<setfield<false>>,
    entry<setfield<false>>,
    entry<setfield<true>>,
    entry<showimage<false>>,
    entry<showimage<false>>,
    entry<showimage<true>>,
    entry<getvariable>,
    entry<setvariable>,
    entry<getvariableex>,
    entry<setvariableex>,
    entry<getarray>,
    entry<setarray>,
};

void ksinstallexternals() {
    KSexternalhooks.load = loadexternals;
    KSexternalhooks.unload = unloadexternals;
    KSexternalhooks.call = callbundleexternal;
    KSexternalhooks.list = listloaded;
    KSexternalhooks.callback = [](uint32_t entry, const void* a1, const void* a2, const void* a3, int* error) {
        KSExternalCallback f = entry < KSEXT_COUNT ? KSexternaltable[entry] : nullptr;
        if (!f) {
            *error = 1;
            return static_cast<char*>(nullptr);
        }
        return f(a1, a2, a3, error);
    };
    KSexternalhooks.freetext = ksextfree;
}
