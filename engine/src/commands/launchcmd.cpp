#include "os/paths.h"
#include "commands/launchcmd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "object/enginestate.h"
#include "object/opentables.h"
#include "object/recording.h"
#include "object/systemservices.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/parser.h"
#include "script/pathservices.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

// The text as a name the system can take: false when it holds a NUL byte,
// which would cut it short and name something else.
bool systemname(KSExecContext& ctx, std::string& out) {
    KSString t = ctx.gettext();
    if (t.length && std::memchr(t.ptr, 0, t.length)) return false;
    out.assign(t.ptr ? t.ptr : "", t.length);
    return true;
}

}  // namespace

// ---- launch ------------------------------------------------------------------------------

KSLaunch::~KSLaunch() {
    delete document;
    delete program;
}

KSReaderStatus KSLaunch::parse(KSScriptReader& sp) {
    initpoint(sp);
    bool documentword = sp.skipword("document");
    KSExpression* e = nullptr;
    if (ksparseexpression(sp, false, true, e) != PS_NORMAL) {
        delete e;
        return ksparseerror(sp, PE_LAUNCH);
    }
    if (sp.skipword("with")) {
        document = e;
        if (ksparseexpression(sp, false, true, program) != PS_NORMAL) return ksparseerror(sp, PE_LAUNCH);
    } else if (documentword) {
        document = e;
    } else {
        program = e;
    }
    return PS_NORMAL;
}

KSExecStatus KSLaunch::exec(KSExecContext& ep) {
    if (KSnofiles) {
        KSeerror->addpos(EE_NO_FILES, line, column);
        return ES_ERROR;
    }
    // A launch that works says so with an empty result, whatever an
    // earlier command left there.
    if (KSresultvar) KSresultvar->clear();
    std::string programname, documentname;
    bool programvalid = true, documentvalid = true;
    if (program) {
        KSExecContext ctx(ep);
        if (program->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_LAUNCH, line, column);
            return ES_ERROR;
        }
        programvalid = systemname(ctx, programname);
    }
    if (document) {
        KSExecContext ctx(ep);
        if (document->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_LAUNCH, line, column);
            return ES_ERROR;
        }
        documentvalid = systemname(ctx, documentname);
    }
    if (!program) {
        // The desktop's opener needs a desktop.
        if (KSnoui) kssetresult("no association");
        else if (!documentvalid) kssetresult("can't open file");
        else if (KSsystemservices.launchdocument) KSsystemservices.launchdocument(documentname.c_str());
        return ES_NORMAL;
    }
    uint32_t index;
    if (programvalid && KSOpenTables::findprocess(programname.c_str(), index)) {
        kssetresult("process is already open");
        return ES_NORMAL;
    }
    if (!programvalid || !documentvalid) {
        kssetresult("not opened");
        return ES_NORMAL;
    }
    // The program runs with the document as its one argument (a path ending
    // in ".app" is an ordinary program here), without pipes, under a record
    // named by its path.
    if (KSsystemservices.openprocess)
        KSsystemservices.openprocess(programname.c_str(), documentname.empty() ? nullptr : documentname.c_str(),
                                     OM_NEITHER);
    return ES_NORMAL;
}

// ---- record ------------------------------------------------------------------------------

KSRecord::~KSRecord() { delete file; }

KSReaderStatus KSRecord::parse(KSScriptReader& sp) {
    initpoint(sp);
    sp.skipword("sound");
    sp.skipword("file");
    if (ksparseexpression(sp, false, true, file) != PS_NORMAL) return ksparseerror(sp, PE_RECORD);
    return PS_NORMAL;
}

KSExecStatus KSRecord::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (file->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_RECORD, line, column);
        return ES_ERROR;
    }
    // The file is written when the recording stops; with file access
    // disabled nothing records.
    std::string path;
    KSString name = ctx.gettext();
    if (KSnofiles || name.empty() || !KSOS::syspath(name.view(), path)) {
        char text[64];
        std::snprintf(text, sizeof text, "error %d starting recording", KSnofiles ? EACCES : ENOENT);
        KSresultvar->copytext(KSString(text));
        return ES_NORMAL;
    }
    ksrecordsound(path);
    return ES_NORMAL;
}

KSStatement* ksnewlaunchcommand(int32_t id) {
    switch (id) {
    case CMD_LAUNCH:
        return new KSLaunch();
    case CMD_RECORD:
        return new KSRecord();
    default:
        return nullptr;
    }
}
