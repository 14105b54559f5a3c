// Code-resource externals: the call through the parameter block, and the
// requests the code makes back through it.
#include "resourceexternals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "card.h"
#include "enginestate.h"
#include "systemservices.h"
#include "script/error.h"
#include "object/externalsapi.h"
#include "object.h"
#include "script/execcontext.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/kstring.h"
#include "script/statement.h"
#include "script/variable.h"
#include "stack.h"

// ---- handles --------------------------------------------------------------------------

namespace {

// The block behind a handle: the handle is the address of ptr.
struct HandleBlock {
    // Must stay the first member: a handle is the address of this field, and blockof takes that
    // for the address of the whole block.
    char* ptr;
    // The size asked for, which may be 0 although one byte is then allocated.
    uint32_t size;
};

// Valid only for handles made by ksnewhandle, since the cast assumes a HandleBlock around the
// pointer.
HandleBlock* blockof(KSHandle h) { return reinterpret_cast<HandleBlock*>(h); }

}  // namespace

// The memory is zeroed, and a size of 0 still gets one byte, so a handle that is not null leads to
// a block that is not null. Null means that memory ran out.
KSHandle ksnewhandle(uint32_t size) {
    auto* b = new (std::nothrow) HandleBlock{static_cast<char*>(std::calloc(size ? size : 1, 1)), size};
    if (!b) return nullptr;
    if (!b->ptr) {
        delete b;
        return nullptr;
    }
    return &b->ptr;
}

// Null is ignored. A handle may be given here once only, as both the data and the block behind it
// are freed.
void ksdisposehandle(KSHandle h) {
    if (!h) return;
    HandleBlock* b = blockof(h);
    std::free(b->ptr);
    delete b;
}

uint32_t kshandlesize(KSHandle h) { return h ? blockof(h)->size : 0; }

KSHandle ksstringtohandle(KSString text) {
    // The extra byte stays zero from the allocation and ends the text: "abc" makes a handle of
    // size 4, an empty text one of size 1.
    KSHandle h = ksnewhandle(text.length + 1);
    if (h && text.length) std::memcpy(*h, text.ptr, text.length);
    return h;
}

namespace {

// The text a handle holds, up to its NUL.
std::string handletext(KSHandle h) {
    if (!h || !*h) return std::string();
    uint32_t size = kshandlesize(h);
    // The search stops at the recorded size, so a block without a NUL gives all its bytes and no
    // more.
    const char* nul = static_cast<const char*>(std::memchr(*h, 0, size));
    return std::string(*h, nul ? size_t(nul - *h) : size);
}

void replaceall(std::string& s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
}

// ---- the requests' texts ----

// A length-prefixed string of one length byte.
std::string pascal(intptr_t p) {
    // The first byte is the length and the text follows without a NUL: the bytes 3, a, b, c give
    // "abc". Null gives an empty text.
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string();
}

// Into a length-prefixed string of 255 characters at most.
void topascal(intptr_t p, std::string_view text) {
    // Longer text is cut, so 300 characters become 255. No NUL is added; the receiver needs room
    // for the length byte and the text, 256 bytes at the longest.
    auto* s = reinterpret_cast<unsigned char*>(p);
    if (!s) return;
    size_t n = text.size() < 255 ? text.size() : 255;
    s[0] = uint8_t(n);
    std::memcpy(s + 1, text.data(), n);
}

const char* cstring(intptr_t p) { return p ? reinterpret_cast<const char*>(p) : ""; }

bool equalsnocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && KSString(a).equalsnocase(KSString(b));
}

// ---- the engine's services: the plug-ins' callback entries ----

// Calls a callback entry with texts; false when it set its error. out
// receives the text it answered.
bool service(uint32_t entry, const std::string& a1, const char* a2 = nullptr, const char* a3 = nullptr,
             std::string* out = nullptr) {
    // Without a callback every service fails and out is left as it was.
    if (!KSexternalhooks.callback) return false;
    int error = 0;
    char* text = KSexternalhooks.callback(entry, a1.c_str(), a2, a3, &error);
    // The answer is copied before it is given back to freetext, and out is set even when the entry
    // reports an error.
    if (out) *out = text ? text : "";
    if (text && KSexternalhooks.freetext) KSexternalhooks.freetext(text);
    return error == 0;
}

// The layer argument of the field and image requests.
const char* layer(intptr_t cardlayer) { return cardlayer ? "true" : "false"; }

// The field and image requests name the control by a length-prefixed
// name, or by a number or id formatted as the callbacks take them.
std::string controlname(int16_t request, int16_t first, intptr_t arg) {
    char n[24];
    // Relies on each group of three requests having consecutive codes in the order name, number,
    // id. Only the name form treats arg as a pointer; the other two print its value.
    switch (request - first) {
    case 0: return pascal(arg);
    case 1: std::snprintf(n, sizeof n, "%d", int(arg)); return n;
    default: std::snprintf(n, sizeof n, "%ld", long(arg)); return n;
    }
}

}  // namespace

// ---- the request dispatcher -----------------------------------------------------------

void ksexternalcallback(KSXCmdBlock* pb) {
    // Serves one request of the running code. Arguments come in inargs, as numbers or as pointers
    // cast to integers, and an answer goes into the first of outargs. The result starts as success
    // and a case changes it only on failure, so a case that fails without assigning out leaves the
    // former value there. Handles put into out are new ones that this function does not keep track
    // of.
    intptr_t* in = pb->inargs;
    intptr_t& out = pb->outargs[0];
    pb->result = XRESULT_SUCCESS;
    std::string text;
    char number[48];
    auto fail = [pb] { pb->result = XRESULT_FAILURE; };
    switch (pb->request) {
    case XREQ_SEND_MESSAGE:
    case XREQ_SEND_MESSAGE_ALT:
        if (!service(KSEXT_SENDMESSAGE, pascal(in[0]))) fail();
        break;
    case XREQ_EVALUATE:
        if (!service(KSEXT_EVALUATE, pascal(in[0]), nullptr, nullptr, &text)) fail();
        // A handle is made even when the evaluation failed; it then holds whatever text came back,
        // often none.
        out = reinterpret_cast<intptr_t>(ksstringtohandle(KSString(text)));
        break;
    case XREQ_TEXT_LENGTH: out = intptr_t(std::strlen(cstring(in[0]))); break;
    case XREQ_TEXT_FIND: {
        std::string pattern = pascal(in[0]);
        const char* target = cstring(in[1]);
        size_t n = std::strlen(target);
        out = 0;
        // The first test keeps the unsigned subtraction from wrapping when the pattern is longer
        // than the text. For "lo" in "Hello" the last start tried is 5 - 2 = 3, which matches; an
        // empty pattern matches at the start.
        for (size_t i = 0; pattern.size() <= n && i <= n - pattern.size(); i++)
            if (KSString(target + i, uint32_t(pattern.size())).equalsnocase(KSString(pattern))) {
                // The answer points into the caller's own text and not into a copy, so it lasts
                // only as long as that text.
                out = reinterpret_cast<intptr_t>(target + i);
                break;
            }
        break;
    }
    case XREQ_ZERO_BYTES:
        // The length is signed here, and a negative one would become a huge size_t, so it is
        // passed over.
        if (in[0] && in[1] > 0) std::memset(reinterpret_cast<void*>(in[0]), 0, size_t(in[1]));
        break;
    case XREQ_PASCAL_TO_HANDLE: out = reinterpret_cast<intptr_t>(ksstringtohandle(KSString(pascal(in[0])))); break;
    case XREQ_C_TO_PASCAL: topascal(in[1], cstring(in[0])); break;
    // Parsing stops at the first character that is no digit: "12ab" gives 12, and a text without a
    // leading number gives 0 without failing.
    case XREQ_TEXT_TO_UNSIGNED: out = intptr_t(std::strtoul(pascal(in[0]).c_str(), nullptr, 10)); break;
    case XREQ_TEXT_TO_SIGNED: out = intptr_t(std::strtol(pascal(in[0]).c_str(), nullptr, 10)); break;
    case XREQ_TEXT_TO_BOOLEAN:
        text = pascal(in[0]);
        // A text that is neither word fails and leaves out untouched.
        if (equalsnocase(text, "true")) out = 1;
        else if (equalsnocase(text, "false")) out = 0;
        else fail();
        break;
    case XREQ_TEXT_TO_REAL:
        if (in[1]) *reinterpret_cast<double*>(in[1]) = std::strtod(pascal(in[0]).c_str(), nullptr);
        break;
    case XREQ_UNSIGNED_TO_TEXT:
    case XREQ_SIGNED_TO_TEXT:
    case XREQ_HEX_TO_TEXT: {
        // The value 255 becomes "255" in both decimal forms and "FF" in the hexadecimal one.
        const char* format = pb->request == XREQ_UNSIGNED_TO_TEXT ? "%lu" : pb->request == XREQ_SIGNED_TO_TEXT ? "%ld" : "%lX";
        if (pb->request == XREQ_SIGNED_TO_TEXT) std::snprintf(number, sizeof number, format, long(in[0]));
        else std::snprintf(number, sizeof number, format, (unsigned long)(in[0]));
        topascal(in[1], number);
        break;
    }
    case XREQ_BOOLEAN_TO_TEXT: topascal(in[1], in[0] ? "true" : "false"); break;
    case XREQ_REAL_TO_TEXT:
        // This format keeps six significant digits, so 1234567.0 becomes "1.23457e+06". A null
        // pointer reads as 0.
        std::snprintf(number, sizeof number, "%g", in[0] ? *reinterpret_cast<const double*>(in[0]) : 0.0);
        topascal(in[1], number);
        break;
    case XREQ_GET_GLOBAL:
        if (service(KSEXT_GETGLOBAL, pascal(in[0]), nullptr, nullptr, &text))
            out = reinterpret_cast<intptr_t>(ksstringtohandle(KSString(text)));
        else fail();
        break;
    case XREQ_SET_GLOBAL: service(KSEXT_SETGLOBAL, pascal(in[0]), handletext(reinterpret_cast<KSHandle>(in[1])).c_str()); break;
    case XREQ_GET_FIELD_BY_NAME:
    case XREQ_GET_FIELD_BY_NUMBER:
    case XREQ_GET_FIELD_BY_ID:
        // The distance of the request from the first of its group picks the callback entry, so the
        // KSEXT codes must run in the same order as the XREQ codes. The setting and image requests
        // below depend on this too.
        if (service(KSEXT_GETFIELDBYNAME + (pb->request - XREQ_GET_FIELD_BY_NAME), controlname(pb->request, XREQ_GET_FIELD_BY_NAME, in[1]), layer(in[0]),
                    nullptr, &text))
            out = reinterpret_cast<intptr_t>(ksstringtohandle(KSString(text)));
        else fail();
        break;
    case XREQ_SET_FIELD_BY_NAME:
    case XREQ_SET_FIELD_BY_NUMBER:
    case XREQ_SET_FIELD_BY_ID:
        // The text is copied out of the handle, which is not disposed of here. The temporary
        // strings live until the call returns, which keeps their c_str pointers valid throughout
        // it.
        if (!service(KSEXT_SETFIELDBYNAME + (pb->request - XREQ_SET_FIELD_BY_NAME), controlname(pb->request, XREQ_SET_FIELD_BY_NAME, in[1]), layer(in[0]),
                     handletext(reinterpret_cast<KSHandle>(in[2])).c_str()))
            fail();
        break;
    case XREQ_TEXT_EQUAL: out = equalsnocase(pascal(in[0]), pascal(in[1])); break;
    case XREQ_LINE_TO_PASCAL: {
        const char* s = cstring(in[0]);
        // Takes the text up to the first return or line feed, without it: "ab" before a return
        // gives "ab". Lines over 255 characters are cut by topascal.
        topascal(in[1], std::string_view(s, std::strcspn(s, "\r\n")));
        break;
    }
    case XREQ_SKIP_LINE:
    case XREQ_SKIP_LINE_ALT:
        // Moves the caller's pointer in place. It comes to rest on the line break itself, or on
        // the NUL when the text has no further break.
        if (auto** p = reinterpret_cast<const char**>(in[0]); p && *p) *p += std::strcspn(*p, "\r\n");
        break;
    case XREQ_SHOW_IMAGE_BY_NAME:
    case XREQ_SHOW_IMAGE_BY_NUMBER:
    case XREQ_SHOW_IMAGE_BY_ID:
        if (!service(KSEXT_SHOWIMAGEBYNAME + (pb->request - XREQ_SHOW_IMAGE_BY_NAME), controlname(pb->request, XREQ_SHOW_IMAGE_BY_NAME, in[1]), layer(in[0])))
            fail();
        break;
    case XREQ_STATUS: out = reinterpret_cast<intptr_t>(ksstringtohandle(KSString("ready"))); break;
    case XREQ_GET_VARIABLE:
        if (service(KSEXT_GETVARIABLE, pascal(in[0]), nullptr, nullptr, &text))
            out = reinterpret_cast<intptr_t>(ksstringtohandle(KSString(text)));
        else fail();
        break;
    case XREQ_SET_VARIABLE:
        if (!service(KSEXT_SETVARIABLE, pascal(in[0]), handletext(reinterpret_cast<KSHandle>(in[1])).c_str())) fail();
        break;
    // Told apart from a failure, so the code can see that the request is unknown and not merely
    // unsuccessful.
    default: pb->result = XRESULT_NOT_SERVED; break;
    }
}

// ---- the stack's tables ---------------------------------------------------------------

void KSStack::addresourceexternal(bool function, KSString name, std::string resource, KSXCmdEntry entry) {
    // Tables made here also stop loadresourceexternals from reading the stack's file, until
    // releaseresourceexternals drops them.
    if (!resexternals) {
        resexternals = new KSResourceExternals();
        kspathchanged();
    }
    auto& table = function ? resexternals->functions : resexternals->commands;
    table.push_back(KSResourceExternal{name.str(), std::move(resource), false, entry});
}

namespace {

// One line of a resource listing: "type,id,name,size,attributes", where
// the name may hold commas. False for a line of another form.
bool listedid(std::string_view line, std::string& id, std::string& name) {
    // The fields are cut from both ends because the name in the middle may hold commas. In
    // "XCMD,128,Beep, loud,512,32" the first two commas enclose the id 128, and the last two bound
    // the size, which leaves "Beep, loud" as the name.
    size_t first = line.find(',');
    size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
    size_t last = line.rfind(',');
    size_t before = last == std::string_view::npos || last == 0 ? std::string_view::npos : line.rfind(',', last - 1);
    if (second == std::string_view::npos || before == std::string_view::npos || before < second) return false;
    id = std::string(line.substr(first + 1, second - first - 1));
    name = std::string(line.substr(second + 1, before - second - 1));
    return !id.empty();
}

}  // namespace

// Fills the tables from the XCMD and XFCN resources of the stack's file. It does nothing once
// tables exist; when the file yields no usable resource none are made, so the next call reads the
// file again.
void KSStack::loadresourceexternals() {
    if (resexternals || KSnofiles || !KSsystemservices.getresources || !KSsystemservices.getresource) return;
    const std::string* file = &filename;
    // A stack without a file name of its own whose parent is a stack uses the parent's file.
    if (file->empty() && parent && parent->gettype() == OT_STACK) file = &static_cast<KSStack*>(parent)->getfilename();
    if (file->empty()) return;
    // Reading the fork reports into the result, which is not this loader's
    // to change.
    KSValue saved = KSresultvar ? KSresultvar->read() : KSValue();
    struct Found {
        bool function;
        std::string name, code;
    };
    // Gathered here first, so that the tables come into being only when there is something to put
    // in them.
    std::vector<Found> found;
    for (const char* type : {"XCMD", "XFCN"}) {
        KSExecContext list;
        KSsystemservices.getresources(list, file->c_str(), type);
        std::string all(list.gettext().view());
        for (size_t p = 0; p < all.size();) {
            size_t nl = all.find('\n', p);
            // A last line without a line feed ends at the end of the text; p then passes the size
            // and the loop stops.
            if (nl == std::string::npos) nl = all.size();
            std::string id, name;
            // Resources without a name are passed over, since a call finds its entry by name only.
            if (listedid(std::string_view(all).substr(p, nl - p), id, name) && !name.empty()) {
                KSExecContext data;
                KSsystemservices.getresource(data, file->c_str(), type, id.c_str());
                // The second letter tells the types apart: F in "XFCN" marks a function, C in
                // "XCMD" a command.
                found.push_back({type[1] == 'F', name, std::string(data.gettext().view())});
            }
            p = nl + 1;
        }
    }
    // Done before the early return below, so the result is put back whether or not anything was
    // found.
    if (KSresultvar) {
        KSresultvar->clear();
        KSresultvar->value = saved;
    }
    if (found.empty()) return;
    resexternals = new KSResourceExternals();
    kspathchanged();
    for (Found& f : found) {
        auto& table = f.function ? resexternals->functions : resexternals->commands;
        KSResourceExternal x{std::move(f.name), std::move(f.code), true, nullptr};
        // Code read from the file is listed but never run: callresourceexternal answers an entry
        // marked so with an error, which is why its entry point can be null.
        x.foreign = true;
        table.push_back(std::move(x));
    }
}

void KSStack::releaseresourceexternals() {
    // The stack's resource file goes with them: it is opened by the loader
    // that filled the tables, and nothing here holds it open.
    delete resexternals;
    // Null lets loadresourceexternals fill the tables afresh, and makes a second release harmless.
    resexternals = nullptr;
    kspathchanged();
}

// Runs the external of that name with its parameters as handles and puts its answer into the
// result. Not handled means either that the table has no such name or that the code ran and set
// its pass flag; an error means that the entry is foreign or a parameter could not be evaluated.
KSExecStatus KSStack::callresourceexternal(KSString name, KSParameter* params,
                                           std::vector<KSResourceExternal>& table) {
    KSResourceExternal* x = nullptr;
    for (KSResourceExternal& e : table)
        if (name.equalsnocase(KSString(e.name))) {
            x = &e;
            break;
        }
    if (!x) return ES_NOT_HANDLED;
    if (x->foreign) {
        KSeerror->add(EE_EXTERNAL_CODE, 0, 0, name);
        return ES_ERROR;
    }
    // Code is prepared by the loader that made the entry; a resource whose
    // code it could not prepare has no entry point and is not called.
    x->loaded = true;
    // Zeroed, so code that sets neither a return value nor the pass flag counts as having handled
    // the call with an empty result.
    KSXCmdBlock block{};
    // Parameters are evaluated in a copy of the running context, or in a plain context of this
    // stack when nothing runs.
    KSExecContext caller = KScurrentcontext ? KSExecContext(*KScurrentcontext) : KSExecContext(this, nullptr, nullptr);
    // The handles made, kept apart from the block, which the code may write.
    KSHandle made[kXCmdParams] = {};
    int16_t count = 0;
    auto dispose = [&made, &count] {
        for (int16_t i = 0; i < count; i++) ksdisposehandle(made[i]);
    };
    // The block has 16 slots: parameters beyond them are not passed.
    for (KSParameter* p = params; p && count < kXCmdParams; p = p->next) {
        if (p->eval(caller) != ES_NORMAL) {
            // The handles of the parameters evaluated so far are freed, and the external is not
            // called.
            dispose();
            return ES_ERROR;
        }
        std::string text = caller.getstring();
        // The external sees lines ended by returns where scripts use line feeds; its answer is
        // turned back the other way below.
        replaceall(text, '\n', '\r');
        // Counted even when memory ran out and the handle is null; disposing of null does nothing.
        made[count++] = ksstringtohandle(KSString(text));
    }
    std::memcpy(block.params, made, sizeof made);
    block.paramcount = count;
    block.entrypoint = ksexternalcallback;
    if (x->entry) x->entry(&block);
    if (block.returnvalue) {
        // The text is copied out before any handle is disposed of, as the answer may sit in one of
        // the parameters' handles.
        std::string text = handletext(block.returnvalue);
        replaceall(text, '\r', '\n');
        KSresultvar->copytext(KSString(text));
    } else {
        KSresultvar->clear();
    }
    bool owned = false;
    // The code may return a handle it was given. That one is freed by dispose, and only a handle
    // that is not among the parameters is freed separately, so none is freed twice.
    for (int16_t i = 0; i < count; i++) owned |= made[i] == block.returnvalue;
    if (!owned) ksdisposehandle(block.returnvalue);
    dispose();
    // By now the result is already set or cleared, also when the code passes the message on.
    return block.passflag ? ES_NOT_HANDLED : ES_NORMAL;
}
