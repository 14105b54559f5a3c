/*
 * Answers script functions that ask about the running engine and its host. ksnewsystemfunction
 * turns a function id into an expression node: the functions without a parameter share one class
 * that switches on the id, the others have a class each and work on one evaluated parameter. The
 * eval methods leave their value in the execution context and return a status; a failed look-up
 * gives an empty value, in some cases with the reason in the result, rather than an error. They
 * read global state: the process and socket tables, the service hooks, the result variable and the
 * KSnofiles and KSnoui switches.
 */
#include "systemfunctions.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "net/cipher.h"
#include "net/hostnames.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/systemservices.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"

namespace {

// The text is copied into the context, so callers may pass a local string.
void settext(KSExecContext& ep, const std::string& text) { ep.copysvalue(KSString(text)); }

// The memory the system can give without swapping, in bytes; 0 when it
// does not say.
double availablememory() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        double kilobytes;
        // The figure is in kilobytes, so 2048 gives 2097152 bytes. Lines whose second word is no
        // number fail the extraction and are passed over.
        if (words >> key >> kilobytes && key == "MemAvailable:") return kilobytes * 1024.0;
    }
    return 0;
}

// Sends the message to the context's object, with the parameter when there
// is one; the value is then what the handlers left in the result. Sent as
// the send command sends, so that the result stays for the value and a
// failing handler fails the function, whose caller reports it. The result
// is emptied first: a message nobody answers gives nothing, not the result
// of some earlier statement.
bool askthescripts(KSExecContext& ep, const char* message, const std::string* parameter) {
    KSObject* o = ep.object;
    // Without an object there is nobody to ask, which counts as an empty answer and not as a
    // failure.
    if (!o) {
        ep.clear();
        return true;
    }
    if (KSresultvar) KSresultvar->clear();
    KSParameter* params = parameter ? new KSParameter(KSString(*parameter)) : nullptr;
    KSExecStatus status = o->message(KSString(message), params, true, true);
    KSParameter::deletechain(params);
    if (status == ES_ERROR) return false;
    // An undefined result becomes an empty value, so the caller never sees what the context held
    // before the message.
    if (!KSresultvar || KSresultvar->value.format() == VF_UNDEFINED) ep.clear();
    else ep.value = KSresultvar->value;
    return true;
}

// A name as the tables hold it: one with a NUL names nothing.
bool tablename(KSExecContext& ep, std::string& name) {
    name = ep.getstring();
    // findsocket takes a C string and would stop at the NUL, so "a", NUL, "b" would match a socket
    // called "a".
    return name.find('\0') == std::string::npos;
}

}  // namespace

// ---- no parameters ---------------------------------------------------------------------

KSExecStatus KSSystemState::eval(KSExecContext& ep) {
    const KSSystemServices& s = KSsystemservices;
    switch (id) {
    case FN_CACHED_URLS:
        if (!askthescripts(ep, "getCachedURLs", nullptr)) return ES_ERROR;
        break;
    case FN_CIPHER_NAMES: {
        std::string names;
        if (kscipherlist(names)) {
            settext(ep, names);
        } else {
            // The value stays empty and the SSL error text goes to the result, where a script can
            // read why.
            std::string why;
            ksgetsslerror(&why);
            ep.clear();
            kssetresult(why);
        }
        break;
    }
    case FN_DNS_SERVERS:
    case FN_MACHINE:
    case FN_PROCESSOR:
    case FN_SYSTEM_VERSION: {
        void (*ask)(KSExecContext&) = id == FN_DNS_SERVERS ? s.getdnsservers
                                      : id == FN_MACHINE   ? s.getmachine
                                      : id == FN_PROCESSOR ? s.getprocessor
                                                           : s.getsystemversion;
        // Cleared before the call, because a hook may be null and the value must then be empty.
        ep.clear();
        if (ask) ask(ep);
        break;
    }
    case FN_ENVIRONMENT:
        // KSnoui is tested first, so with both switches set the answer is "command line".
        ep.setstaticcstring(KSnoui ? "command line" : KSnofiles ? "helper application" : "standalone application");
        break;
    case FN_HEAP_SPACE:
        ep.setnumber(availablememory());
        break;
    case FN_HOST_NAME:
        settext(ep, kshostname());
        break;
    case FN_OPEN_PROCESSES:
    case FN_OPEN_PROCESS_IDS: {
        KSOpenTables::cleanprocesses();
        std::string list;
        for (const KSFileRecord& r : KSprocesses) {
            if (!list.empty()) list += '\n';
            if (id == FN_OPEN_PROCESSES) list += r.name ? r.name : "";
            else list += std::to_string(int(r.pid));
        }
        settext(ep, list);
        break;
    }
    case FN_OPEN_SOCKETS:
        settext(ep, KSOpenTables::socketnames());
        break;
    case FN_PLATFORM:
        ep.setstaticcstring("Linux");
        break;
    case FN_PROCESS_ID:
        ep.setnumber(double(getpid()));
        break;
    case FN_SYS_ERROR:
        // Library calls that succeed need not reset errno, so the number may stem from a much
        // earlier failure.
        ep.setnumber(double(errno));
        break;
    default:  // alternateLanguages: no other script languages here
        ep.clear();
        break;
    }
    return ES_NORMAL;
}

// ---- one parameter ---------------------------------------------------------------------

KSExecStatus KSHasMemory::eval(KSExecContext& ep) {
    if (source->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_HAS_MEMORY);
    double n = ep.value.number();
    // Rounds half up, so 1.5 asks for 2 bytes and 2.4 for 2; a negative count becomes 0. NaN is
    // let through, and as no comparison with it holds, the negated test below gives true.
    double count = n >= 0 || std::isnan(n) ? std::trunc(n + 0.5) : 0.0;
    ep.setboolean(!(count > availablememory()));
    return ES_NORMAL;
}

KSExecStatus KSHostAddress::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    std::string name, address;
    uint32_t index;
    // The name is checked before the search, and index is used only once findsocket has succeeded.
    if (!tablename(ep, name) || !KSOpenTables::findsocket(name.c_str(), index)) {
        ep.setstaticcstring("not an open socket");
        return ES_NORMAL;
    }
    // KSPeerAddress shares this method and differs only in its error codes and in setting peer,
    // which picks the end of the connection.
    if (kssocketaddress(KSsockets[index]->fd, peer, address)) settext(ep, address);
    else ep.clear();
    return ES_NORMAL;
}

KSExecStatus KSHostAddressToName::eval(KSExecContext& ep) {
    // A look-up reaches the resolver, a channel out as a socket is: refused
    // wherever opening one is.
    if (KSnofiles) return fail(EE_NO_FILES);
    if (!evalsource(ep)) return ES_ERROR;
    std::string name;
    if (kshostaddresstoname(ep.getstring(), name)) {
        settext(ep, name);
    } else {
        ep.clear();
        kssetresult("invalid host address");
    }
    return ES_NORMAL;
}

KSExecStatus KSHostNameToAddress::eval(KSExecContext& ep) {
    // Refused before the parameter is evaluated, so no function call inside it runs either.
    if (KSnofiles) return fail(EE_NO_FILES);
    if (!evalsource(ep)) return ES_ERROR;
    std::string addresses;
    if (kshostnametoaddress(ep.getstring(), addresses)) {
        settext(ep, addresses);
    } else {
        ep.clear();
        kssetresult("invalid host address");
    }
    return ES_NORMAL;
}

KSReaderStatus KSMciSendString::parse(KSScriptReader& sp, bool the) {
    if (!the) return KSOneTextFunction::parse(sp, the);
    // Only the position is recorded; source stays null, which eval takes as the sign of this form.
    initpoint(sp);
    return PS_NORMAL;
}

KSExecStatus KSMciSendString::eval(KSExecContext& ep) {
    if (!source) {
        ep.clear();
        return ES_NORMAL;
    }
    return evalsource(ep) ? ES_NORMAL : ES_ERROR;
}

KSExecStatus KSShell::eval(KSExecContext& ep) {
    if (KSnofiles) return fail(EE_SHELL_NO_FILES);
    if (!evalsource(ep)) return ES_ERROR;
    // Kept apart because the hook works on the same context and may overwrite the value, while the
    // error below must still quote the command.
    std::string command = ep.getstring();
    // A missing hook and a failing one are reported alike.
    if (!KSsystemservices.shell || !KSsystemservices.shell(ep)) {
        KSeerror->add(EE_SHELL_FAILED, line, column, KSString(command));
        return ES_ERROR;
    }
    return ES_NORMAL;
}

KSExecStatus KSUrlStatus::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    // The local copy outlives the message, which is sent and answered before askthescripts
    // returns.
    std::string url = ep.getstring();
    return askthescripts(ep, "getURLStatus", &url) ? ES_NORMAL : ES_ERROR;
}

// ---- the family ------------------------------------------------------------------------

KSExpression* ksnewsystemfunction(int32_t id) {
    switch (id) {
    case FN_ALTERNATE_LANGUAGES:
    case FN_CACHED_URLS:
    case FN_CIPHER_NAMES:
    case FN_DNS_SERVERS:
    case FN_ENVIRONMENT:
    case FN_HEAP_SPACE:
    case FN_HOST_NAME:
    case FN_MACHINE:
    case FN_OPEN_PROCESSES:
    case FN_OPEN_PROCESS_IDS:
    case FN_OPEN_SOCKETS:
    case FN_PLATFORM:
    case FN_PROCESS_ID:
    case FN_PROCESSOR:
    case FN_SYS_ERROR:
    case FN_SYSTEM_VERSION:
        // The node keeps the id because eval chooses by it. An id listed here without a case there
        // falls to the default and gives an empty value.
        return new KSSystemState(id);
    case FN_HAS_MEMORY: return new KSHasMemory();
    case FN_HOST_ADDRESS: return new KSHostAddress();
    case FN_PEER_ADDRESS: return new KSPeerAddress();
    case FN_HOST_ADDRESS_TO_NAME: return new KSHostAddressToName();
    case FN_HOST_NAME_TO_ADDRESS: return new KSHostNameToAddress();
    case FN_MCI_SEND_STRING: return new KSMciSendString();
    case FN_SHELL: return new KSShell();
    case FN_URL_STATUS: return new KSUrlStatus();
    default: return nullptr;
    }
}
