/*
 * Deletes variables, chunks and objects, files, folders, URLs, or the current selection. The parse
 * fills at most one of var, name and targets, and exec tells the forms apart by which pointer is
 * set; with none set, the selection is meant. Problems with files are reported in the result and
 * the script goes on, while a failed target or an unreadable name is an execution error.
 */
#include "os/paths.h"
#include "deletecmd.h"

#include <cstring>
#include <string>

#include "object/enginestate.h"
#include "object/imageservices.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/selection.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/pathservices.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

bool isfile(const std::string& p) { return KSOS::exists(p, false); }

// Removes the file (or the link) a path names; never a folder.
bool removefile(const std::string& p) { return KSOS::unlink(p); }
bool removefolder(const std::string& p) { return KSOS::removefolder(p); }

}  // namespace

KSDelete::~KSDelete() {
    delete name;
    delete var;
    deletetargets(&targets);
}

KSReaderStatus KSDelete::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st != PS_NORMAL) return PS_NORMAL;  // nothing: the selection
    std::string word = sp.gettokenbuffer();
    // The variable must be one the enclosing handler already knows, so outside a handler this form
    // is a parse error. A key after the name is read by parsekey, which narrows the deletion to an
    // array element.
    if (type == CC_WORD && (word == "local" || word == "global" || word == "constant")) {
        if (sp.next(type) != PS_NORMAL || type != CC_WORD || !sp.gethandler() ||
            sp.gethandler()->findvar(sp.gettoken(), &var) != PS_NORMAL) {
            KSperror->addsp(PE_DELETE_VARIABLE, sp);
            return PS_ERROR;
        }
        if (var->parsekey(sp) != PS_NORMAL) {
            KSperror->addsp(PE_DELETE_VARIABLE, sp);
            return PS_ERROR;
        }
        return PS_NORMAL;
    }
    const KSToken* te = nullptr;
    // The word shared with the "there is" test picks folder or URL; other kinds leave both flags
    // false and are treated as files. A process is excluded and falls through to the targets.
    if (type == CC_WORD && sp.lookup(KT_THERE, te) == PS_NORMAL && te->which != THERE_PROCESS) {
        folder = te->which == THERE_FOLDER;
        url = te->which == THERE_URL;
        if (ksparseexpression(sp, false, true, name) != PS_NORMAL) {
            KSperror->addsp(PE_DELETE_NAME, sp);
            return PS_ERROR;
        }
        return PS_NORMAL;
    }
    sp.backup();
    KSReaderPosition start = sp.getposition();
    KSerrorlock++;
    st = gettargets(sp, &targets, true);
    KSerrorlock--;
    // Operands that do not parse as targets are no error here: the reader goes back to the first
    // of them and the statement stays without targets.
    if (st != PS_NORMAL) {
        deletetargets(&targets);
        sp.setposition(start);
    }
    return PS_NORMAL;
}

KSExecStatus KSDelete::exec(KSExecContext& ep) {
    if (var) return var->dofree(ep);
    if (!name && !targets) {
        // The text selection of a field or an image comes first, with them.
        if (KSimageservices.editselection && KSimageservices.editselection(IE_DELETE)) return ES_NORMAL;
        if (KSselected) KSselected->del();
        return ES_NORMAL;
    }
    if (targets) {
        // Stops at the first target that fails; the ones before it are already gone.
        for (KSChunk* c = targets; c; c = c->next)
            if (c->del(ep) != ES_NORMAL) {
                KSeerror->addpos(EE_DELETE_TARGET, line, column);
                return ES_ERROR;
            }
        return ES_NORMAL;
    }
    // KSnofiles is tested first, so the name is not even evaluated then, and URLs are refused
    // along with files.
    if (KSnofiles || name->eval(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_DELETE_FILE, line, column);
        return ES_ERROR;
    }
    std::string text = ep.gettext().str();
    if (url) {
        // The text must be longer than the prefix: a bare "file:" does not match and goes on to
        // the deleteURL message.
        auto prefixed = [&text](const char* p) {
            size_t n = std::strlen(p);
            return text.size() > n && kscomparenocase(text.data(), p, uint32_t(n)) == 0;
        };
        if (prefixed("file:") || prefixed("binfile:")) {
            // Cuts off the 5 characters of "file:" or the 8 of "binfile:", so "binfile:a.txt"
            // removes "a.txt".
            std::string path = text.substr(prefixed("file:") ? 5 : 8);
            kssetresult(removefile(path) ? nullptr : "can't delete that file");
            return ES_NORMAL;
        }
        if (prefixed("resfile:")) {
            // The file stays; its resource fork is emptied.
            bool ok = KSpathservices.writeresfile && !*KSpathservices.writeresfile(text.substr(8), KSString());
            kssetresult(ok ? nullptr : "can't delete that file");
            return ES_NORMAL;
        }
        if (ep.object) kssendurlmessage(ep.object, "deleteURL", KSString(text), nullptr);
        return ES_NORMAL;
    }
    // A file that is open is closed first, so that its record does not
    // outlive the file.
    if (!folder && isfile(text) && !std::memchr(text.data(), 0, text.size())) KSOpenTables::closefile(text.c_str());
    bool ok = folder ? removefolder(text) : removefile(text);
    kssetresult(ok ? nullptr : "can't delete that file");
    return ES_NORMAL;
}
