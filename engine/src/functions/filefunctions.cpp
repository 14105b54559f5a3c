/*
 * Evaluates script functions about files, devices, resources and the registry, mostly by calling
 * optional hooks in the system services table. Each class parses its parameters into expressions
 * it owns, and its eval runs them through one shared context, whose last content becomes the
 * function's value. That is why values needed later are copied out, and why the context is cleared
 * where a parameter must not show through as the answer. Where a hook is missing, the function
 * still succeeds, with an empty or unchanged value.
 */
#include "filefunctions.h"

#include <sys/statvfs.h>

#include <string>

#include "object/enginestate.h"
#include "object/opentables.h"
#include "object/systemservices.h"
#include "os/tempfiles.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

// Does nothing when there is no result variable, so callers need no test of their own.
void setresult(const char* text) {
    if (KSresultvar) KSresultvar->copytext(KSString(text));
}

// Resource types are four characters.
constexpr size_t kTypeLength = 4;

}  // namespace

// ---- no parameters ---------------------------------------------------------------------

KSExecStatus KSFileState::eval(KSExecContext& ep) {
    switch (id) {
    case FN_DIRECTORIES:
    case FN_FILES: {
        // The file access test belongs to this case alone: diskSpace, tempName and openFiles still
        // answer while KSnofiles is set.
        if (KSnofiles) return fail(EE_SECURE_MODE);
        std::string listing;
        if (KSsystemservices.getentries) KSsystemservices.getentries(listing, id == FN_FILES, false);
        ep.copysvalue(KSString(listing));
        return ES_NORMAL;
    }
    case FN_DISK_SPACE: {
        // What an unprivileged user may still write on the current folder's
        // file system.
        struct statvfs fs;
        // Both factors become doubles before the multiplication, so a large disk can't overflow an
        // integer product. 1000 free blocks of 4096 bytes give 4096000; a failed call gives 0.
        ep.setnumber(statvfs(".", &fs) == 0 ? double(fs.f_bavail) * double(fs.f_frsize) : 0.0);
        return ES_NORMAL;
    }
    case FN_TEMP_NAME: {
        std::string path;
        KSOS::tmpnam(path);
        ep.copysvalue(KSString(path));
        return ES_NORMAL;
    }
    case FN_OPEN_FILES: {
        std::string names;
        for (const KSFileRecord& r : KSfiles) {
            // The separator goes in front of a name once the list has text, so files "a" and "b"
            // give two lines with no line end after the last.
            if (!names.empty()) names += '\n';
            names += r.name ? r.name : "";
        }
        ep.copysvalue(KSString(names));
        return ES_NORMAL;
    }
    default:
        ep.clear();
        return ES_NORMAL;
    }
}

// ---- volumes and serial drivers --------------------------------------------------------

KSReaderStatus KSDeviceList::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (the) return PS_NORMAL;
    if (!get0or1param(sp, source, false)) {
        KSperror->addsp(serial ? PE_DRIVER_NAMES : PE_DRIVES, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSDeviceList::eval(KSExecContext& ep) {
    if (KSnofiles) return fail(EE_SECURE_MODE);
    // Evaluated only for its errors and side effects; the clear below drops its value.
    if (source && source->eval(ep) != ES_NORMAL) return fail(serial ? EE_DRIVER_NAMES : EE_DRIVES);
    ep.clear();
    if (!serial) {
        if (KSsystemservices.listvolumes) KSsystemservices.listvolumes(ep);
        return ES_NORMAL;
    }
    // A failed listing leaves its reason in the result and no code of its own.
    if (KSsystemservices.listserialports && !KSsystemservices.listserialports(ep)) return ES_ERROR;
    return ES_NORMAL;
}

// ---- paths -----------------------------------------------------------------------------

KSExecStatus KSAliasReference::eval(KSExecContext& ep) {
    // evalsource has already recorded the error under this function's code, so only the status is
    // passed on.
    if (!evalsource(ep)) return ES_ERROR;
    // The hook replaces the path in ep with its answer. Without the hook, the path as given
    // remains the value.
    if (KSsystemservices.resolvealias) KSsystemservices.resolvealias(ep);
    return ES_NORMAL;
}

KSExecStatus KSLongFilePath::eval(KSExecContext& ep) { return evalsource(ep) ? ES_NORMAL : ES_ERROR; }

KSExecStatus KSShortFilePath::eval(KSExecContext& ep) { return evalsource(ep) ? ES_NORMAL : ES_ERROR; }

KSExecStatus KSSpecialFolderPath::eval(KSExecContext& ep) {
    // Tested before the parameter is evaluated, so a refused call has none of the parameter's side
    // effects.
    if (KSnofiles) return fail(EE_SECURE_MODE);
    if (!evalsource(ep)) return ES_ERROR;
    if (KSsystemservices.getspecialfolder) {
        KSsystemservices.getspecialfolder(ep);
    } else {
        ep.clear();
        setresult("folder not found");
    }
    return ES_NORMAL;
}

// ---- resources -------------------------------------------------------------------------

KSResourceFunction::~KSResourceFunction() {
    // Slots that parsing never filled are null, and deleting null does nothing.
    for (KSExpression* p : params) delete p;
}

// Slots fill from the front and an omitted optional parameter leaves its slot null, which eval
// relies on to find the end of the list.
KSReaderStatus KSResourceFunction::parse(KSScriptReader& sp, bool the) {
    bool parsed;
    switch (id) {
    case FN_COPY_RESOURCE: parsed = get4or5params(sp, params); break;
    case FN_GET_RESOURCES: parsed = get1or2params(sp, params[0], params[1], the); break;
    case FN_SET_RESOURCE: parsed = get6params(sp, params); break;
    default: parsed = get3params(sp, params[0], params[1], params[2]); break;
    }
    if (!parsed) {
        KSperror->addsp(PE_RESOURCE, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSResourceFunction::eval(KSExecContext& ep) {
    if (KSnofiles) return fail(EE_RESOURCE_NO_FILES);
    std::string args[6];
    bool given[6] = {};
    // Every parameter is evaluated into the same context, so each text is copied out before the
    // next one overwrites it. given tells an omitted parameter from an empty one, so that the
    // hooks can receive null for the former.
    for (int i = 0; i < 6 && params[i]; i++) {
        if (params[i]->eval(ep) != ES_NORMAL) return fail(EE_RESOURCE);
        args[i] = ep.getstring();
        given[i] = true;
    }
    // The position of the type among the parameters.
    int type = id == FN_COPY_RESOURCE ? 2 : 1;
    // A type of "TEXT" passes, while "TXT" fails before any hook is called. getResources is exempt
    // because its type may be left out.
    if (id != FN_GET_RESOURCES && args[type].size() != kTypeLength) return fail(EE_RESOURCE);
    const KSSystemServices& s = KSsystemservices;
    // Removes the last parameter's text, which would otherwise be the value. The set, delete and
    // copy hooks are not given ep, so those functions always answer empty.
    ep.clear();
    switch (id) {
    case FN_GET_RESOURCES:
        if (s.getresources) s.getresources(ep, args[0].c_str(), given[1] ? args[1].c_str() : nullptr);
        break;
    case FN_GET_RESOURCE:
        if (s.getresource) s.getresource(ep, args[0].c_str(), args[1].c_str(), args[2].c_str());
        break;
    case FN_SET_RESOURCE:
        // A resource is found or made by its id or its name.
        if (args[2].empty() && args[3].empty()) return fail(EE_RESOURCE);
        // The first five arguments go as C strings and end at their first NUL; the sixth goes as a
        // KSString.
        if (s.setresource)
            s.setresource(args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(),
                          KSString(args[5]));
        break;
    case FN_DELETE_RESOURCE:
        if (s.deleteresource) s.deleteresource(args[0].c_str(), args[1].c_str(), args[2].c_str());
        break;
    case FN_COPY_RESOURCE:
        if (s.copyresource)
            s.copyresource(args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                           given[4] ? args[4].c_str() : nullptr);
        break;
    default:
        break;
    }
    return ES_NORMAL;
}

// ---- the registry ----------------------------------------------------------------------

KSRegistryFunction::~KSRegistryFunction() {
    for (KSExpression* p : params) delete p;
}

KSReaderStatus KSRegistryFunction::parse(KSScriptReader& sp, bool the) {
    uint16_t code;
    bool parsed;
    switch (id) {
    case FN_QUERY_REGISTRY:
        code = PE_QUERY_REGISTRY;
        parsed = get1or2params(sp, params[0], params[1], the);
        break;
    case FN_SET_REGISTRY:
        code = PE_SET_REGISTRY;
        parsed = get2or3params(sp, params[0], params[1], params[2]);
        break;
    default:
        code = PE_SHELL;  // deleteRegistry shares the shell's code
        parsed = get1param(sp, params[0], the);
        break;
    }
    if (!parsed) {
        KSperror->addsp(code, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSRegistryFunction::eval(KSExecContext& ep) {
    if (KSnofiles) return fail(EE_REGISTRY_NO_FILES);
    if (id == FN_QUERY_REGISTRY) {
        if (params[0]->eval(ep) != ES_NORMAL) return fail(EE_QUERY_REGISTRY);
        // The type variable is named, but nothing is stored in it.
        if (params[1]) params[1]->getvar();
        ep.clear();
    } else {
        // setRegistry evaluates its type first, then the key and the value.
        if (params[2] && params[2]->eval(ep) != ES_NORMAL) return fail(EE_SET_REGISTRY);
        // deleteRegistry comes through here too, with only its key slot filled, and reports a
        // failing key under setRegistry's code.
        for (int i = 0; i < 2; i++)
            if (params[i] && params[i]->eval(ep) != ES_NORMAL) return fail(EE_SET_REGISTRY);
        ep.setboolean(false);
    }
    // Set after the parameters have run, so whatever they leave in the result doesn't replace this
    // text.
    setresult("not supported");
    return ES_NORMAL;
}

// ---- the family ------------------------------------------------------------------------

KSExpression* ksnewfilefunction(int32_t id) {
    switch (id) {
    case FN_DIRECTORIES:
    case FN_FILES:
    case FN_DISK_SPACE:
    case FN_TEMP_NAME:
    case FN_OPEN_FILES:
        return new KSFileState(id);
    case FN_DRIVER_NAMES: return new KSDeviceList(true);
    case FN_DRIVES: return new KSDeviceList(false);
    case FN_ALIAS_REFERENCE: return new KSAliasReference();
    case FN_LONG_FILE_PATH: return new KSLongFilePath();
    case FN_SHORT_FILE_PATH: return new KSShortFilePath();
    case FN_SPECIAL_FOLDER_PATH: return new KSSpecialFolderPath();
    case FN_COPY_RESOURCE:
    case FN_DELETE_RESOURCE:
    case FN_GET_RESOURCE:
    case FN_GET_RESOURCES:
    case FN_SET_RESOURCE:
        return new KSResourceFunction(id);
    case FN_QUERY_REGISTRY:
    case FN_SET_REGISTRY:
    case FN_DELETE_REGISTRY:
        return new KSRegistryFunction(id);
    default: return nullptr;
    }
}
