#include "os/paths.h"
#include "commands/importexport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>
#include <string>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/controlclasses.h"
#include "object/epsservices.h"
#include "object/globalproperties.h"
#include "object/imageservices.h"
#include "object/mediaservices.h"
#include "object/replacefile.h"
#include "object/stream.h"
#include "object/templates.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "object/selection.h"
#include "object/stream.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/pathservices.h"
#include "script/rectangles.h"
#include "script/scriptreader.h"
#include "object/stack.h"
#include "object/stacklist.h"

namespace {

// Reads a kind word; the reader stays where it was when there is none.
bool readkind(KSScriptReader& sp, uint32_t& kind) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_EXPORT, te) == PS_NORMAL) {
        kind = te->which;
        return true;
    }
    sp.setposition(pos);
    return false;
}

// Reads a kind word of open ("file" in practice).
bool readfilekind(KSScriptReader& sp) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_OPEN, te) == PS_NORMAL) return true;
    sp.setposition(pos);
    return false;
}

// Whether the next token is one of a type of the expression words; the
// reader stays where it was.
bool nextis(KSScriptReader& sp, KSTokenType type, uint32_t which) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass cc;
    const KSToken* te = nullptr;
    bool is = sp.next(cc) == PS_NORMAL && sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == type &&
              te->which == which;
    sp.setposition(pos);
    return is;
}

bool atend(KSScriptReader& sp) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    bool end = sp.next(type) != PS_NORMAL;
    sp.setposition(pos);
    return end;
}

// The snapshot's source after "from": [rect r] [of (stack | window) w [of
// display d] | [of] object]. The codes: for the rectangle and the display,
// and for the window and the object.
struct SourceCodes {
    uint16_t rect;
    uint16_t display;
    uint16_t source;
};

KSReaderStatus parsesource(KSScriptReader& sp, KSExpression*& rect, KSExpression*& window, KSExpression*& display,
                           KSChunk*& object, SourceCodes codes) {
    if (sp.skiptoken(KT_FACTOR, TT_PROPERTY, P_RECT) == PS_NORMAL &&
        ksparseexpression(sp, false, true, rect) != PS_NORMAL)
        return ksparseerror(sp, codes.rect);
    if (sp.skiptoken(KT_FACTOR, TT_OF, PT_OF) == PS_NORMAL) {
        if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK) == PS_NORMAL) {
            if (ksparseexpression(sp, false, true, window) != PS_NORMAL) return ksparseerror(sp, codes.source);
            if (sp.skiptoken(KT_FACTOR, TT_OF, PT_OF) == PS_NORMAL &&
                (!sp.skipword("display") || ksparseexpression(sp, false, true, display) != PS_NORMAL))
                return ksparseerror(sp, codes.display);
            return PS_NORMAL;
        }
    } else if (atend(sp) || nextis(sp, TT_TO, PT_TO)) {
        return PS_NORMAL;
    }
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, codes.source);
    return PS_NORMAL;
}

// Evaluates an optional operand; false after pushing the code.
bool evaluate(KSExpression* e, KSExecContext& ctx, uint16_t code, uint32_t line, uint32_t column) {
    if (!e || e->eval(ctx) == ES_NORMAL) return true;
    KSeerror->addpos(code, line, column);
    return false;
}

// A snapshot's rectangle: four numbers, left, top, right and bottom.
bool readrect(KSExecContext& ctx) {
    int32_t l, t, r, b;
    return ksstringtorect(ctx.gettext(), l, t, r, b);
}

// A window is a whole number.
bool readwindow(KSExecContext& ctx) {
    if (!ctx.str2num()) return false;
    double d = ctx.value.number();
    return std::isfinite(d) && d == std::floor(d) && d >= 0 && d <= double(UINT32_MAX);
}

// The rectangle of a snapshot: without one, x and y of -32768 and no size
// (the user drags it out); negative sizes count as none.
KSRectangle snapshotrect(KSExpression* rect, KSExecContext& ctx) {
    if (!rect) return KSRectangle{-32768, -32768, 0, 0};
    int32_t l = 0, t = 0, r = 0, b = 0;
    ksstringtorect(ctx.gettext(), l, t, r, b);
    auto size = [](int32_t from, int32_t to) { return uint16_t(std::clamp<int32_t>(to - from, 0, UINT16_MAX)); };
    return KSRectangle{int16_t(std::clamp<int32_t>(l, INT16_MIN, INT16_MAX)),
                       int16_t(std::clamp<int32_t>(t, INT16_MIN, INT16_MAX)), size(l, r), size(t, b)};
}

// The window of a snapshot: 0 is the screen; a number that names no open
// stack's window gives false.
bool snapshotwindow(KSExpression* window, KSExecContext& ctx, KSWindow& out) {
    out = nullptr;
    if (!window) return true;
    auto id = uint32_t(ctx.value.number());
    if (id == 0) return true;
    if (!KSstacks || !KSscreen) return false;
    for (uint32_t n = 1, count = KSstacks->count(); n <= count; n++) {
        KSStack* s = KSstacks->getstack(n);
        if (s && s->getwindow() && KSscreen->getwindowid(s->getwindow()) == id) {
            out = s->getwindow();
            return true;
        }
    }
    return false;
}

// A new image, not attached, of a screen area or of an object; none when
// nothing was taken.
KSControl* takesnapshot(KSObject* object, KSExpression* rect, KSExecContext& rc, KSExpression* window,
                        KSExecContext& wc, KSExpression* display, KSExecContext& dc) {
    KSRectangle r = snapshotrect(rect, rc);
    if (object) return object->snapshot(rect ? r : KSRectangle{INT16_MIN, INT16_MIN, UINT16_MAX, UINT16_MAX});
    KSWindow w = nullptr;
    KSControl* t = kstemplatecontrol(OT_IMAGE);
    if (!t || !KSimageservices.grabscreen || !snapshotwindow(window, wc, w)) return nullptr;
    KSControl* image = t->clone(nullptr, 0);
    std::string displayname = display ? std::string(dc.gettext().view()) : std::string();
    if (image && !KSimageservices.grabscreen(image, r, w, display ? displayname.c_str() : nullptr)) {
        delete image;
        return nullptr;
    }
    return image;
}

// Where a reader or writer that the engine does not have yet would start.
KSExecStatus unbuilt(const char* word, uint32_t line, uint32_t column) {
    KSeerror->add(EE_COMMAND_FAILED, line, column, KSString(word));
    return ES_ERROR;
}

// A file to import from; null when the path cannot be resolved or does not
// open.
FILE* openforreading(KSString name) {
    std::string path;
    if (!KSOS::syspath(name.view(), path)) return nullptr;
    return std::fopen(path.c_str(), "rbe");
}

// A file an export writes, opened before anything is written: a regular
// file is written beside itself and replaced only when the whole picture
// reached the disk; a device or pipe is written in place.
bool openoutput(KSReplaceFile& file, const std::string& name) {
    std::string path;
    return KSOS::syspath(name, path) && file.open(path);
}

// A stream over an open file that leaves the file to its owner.
KSStream* borrowstream(FILE* file, const char* mode) {
    int fd = file ? ::dup(fileno(file)) : -1;
    if (fd < 0) return nullptr;
    if (std::strcmp(mode, "rb") == 0) ::lseek(fd, 0, SEEK_SET);
    KSStream* s = KSStream::fdopen(fd, mode);
    if (!s) ::close(fd);
    return s;
}

// A new image (a copy of the template image owned by the destination, or
// the current card) reads the file; on success it joins the card as a new
// control.
KSExecStatus importimage(FILE* file, FILE* mask, KSString name, KSObject* owner, uint32_t line, uint32_t column) {
    KSControl* t = kstemplatecontrol(OT_IMAGE);
    if (!t || !KSimageservices.importfile) return unbuilt("import", line, column);
    KSStream* stream = borrowstream(file, "rb");
    KSStream* maskstream = mask ? borrowstream(mask, "rb") : nullptr;
    KSControl* image = nullptr;
    if (stream && (!mask || maskstream)) {
        t->setparent(owner);
        image = t->clone(owner, 0);
        t->setparent(nullptr);
    }
    std::string path(name.view());
    bool read = image && KSimageservices.importfile(image, path.c_str(), *stream, maskstream) == IO_NORMAL;
    KSStream::close(stream);
    KSStream::close(maskstream);
    if (!read) {
        delete image;
        KSeerror->add(EE_IMPORT_READ, line, column, name);
        return ES_ERROR;
    }
    image->attach(ATTACH_NEW);
    return ES_NORMAL;
}

// A new EPS object takes the PostScript file; on success it joins the
// current card as a new control.
KSExecStatus importeps(FILE* file, KSString name, uint32_t line, uint32_t column) {
    if (!KSepsservices.importfile) return unbuilt("import", line, column);
    KSStream* stream = borrowstream(file, "rb");
    KSControl* eps = stream ? ksnewcontrol(OT_EPS) : nullptr;
    std::string path(name.view());
    bool read = eps && KSepsservices.importfile(eps, path.c_str(), *stream) == IO_NORMAL;
    KSStream::close(stream);
    if (!read) {
        delete eps;
        KSeerror->add(EE_IMPORT_READ, line, column, name);
        return ES_ERROR;
    }
    eps->attach(ATTACH_NEW);
    return ES_NORMAL;
}

}  // namespace

// ---- import ------------------------------------------------------------------------

KSImport::~KSImport() {
    delete fname;
    delete mname;
    delete dname;
    delete container;
}

KSReaderStatus KSImport::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (atend(sp)) return ksparseerror(sp, PE_IMPORT_NOTHING);
    if (!readkind(sp, kind)) return ksparseerror(sp, PE_IMPORT_KIND);
    if (kind == EK_SNAPSHOT) {
        if (sp.skiptoken(KT_FACTOR, TT_FROM, PT_FROM) != PS_NORMAL) return PS_NORMAL;
        return parsesource(sp, fname, mname, dname, container,
                           {PE_IMPORT_SOURCE, PE_IMPORT_SOURCE, PE_IMPORT_SOURCE});
    }
    if (sp.skiptoken(KT_FACTOR, TT_FROM, PT_FROM) != PS_NORMAL) return ksparseerror(sp, PE_IMPORT_FROM);
    if (!readfilekind(sp)) return ksparseerror(sp, PE_IMPORT_FILE_KIND);
    if (ksparseexpression(sp, false, true, fname) != PS_NORMAL) return ksparseerror(sp, PE_IMPORT_SOURCE);
    if (sp.skipword("with")) {
        uint32_t maskkind;
        if (!readkind(sp, maskkind)) return ksparseerror(sp, PE_IMPORT_WITH);
        if (ksparseexpression(sp, false, true, mname) != PS_NORMAL) return ksparseerror(sp, PE_IMPORT_MASK);
    }
    if (sp.skiptoken(KT_FACTOR, TT_IN, PT_IN) == PS_NORMAL || sp.skiptoken(KT_FACTOR, TT_PREP) == PS_NORMAL) {
        container = new KSChunk(false);
        if (container->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_CREATE_CONTAINER);
    }
    return PS_NORMAL;
}

KSExecStatus KSImport::exec(KSExecContext& ep) {
    if (KSnofiles) {
        KSeerror->addpos(EE_IMPORT_OPEN, line, column);
        return ES_ERROR;
    }
    if (kind != EK_STACK && (!KSdefaultstack || KSdefaultstack->getcantmodify())) {
        KSeerror->addpos(EE_IMPORT_CANT_MODIFY, line, column);
        return ES_ERROR;
    }
    ksupdatecursor(ep.object ? ep.object->getstack() : nullptr, false);
    KSExecContext fc(ep), mc(ep);
    if (!evaluate(fname, fc, EE_IMPORT_OPERAND, line, column) || !evaluate(mname, mc, EE_IMPORT_OPERAND, line, column))
        return ES_ERROR;

    if (kind == EK_SNAPSHOT) {
        KSExecContext dc(ep);
        if (!evaluate(dname, dc, EE_IMPORT_OPERAND, line, column) || (fname && !readrect(fc)) ||
            (mname && !readwindow(mc))) {
            KSeerror->addpos(EE_IMPORT_OPERAND, line, column);
            return ES_ERROR;
        }
        KSObject* o = nullptr;
        if (container) {
            uint32_t partid = 0;
            if (!container->getobj(ep, o, partid, true) || !o) {
                KSeerror->addpos(EE_IMPORT_OPERAND, line, column);
                return ES_ERROR;
            }
        }
        // A grab that takes nothing still ends normally, with no image.
        if (KSControl* image = takesnapshot(o, fname, fc, mname, mc, dname, dc)) image->attach(ATTACH_NEW);
        return ES_NORMAL;
    }

    KSString name = fc.gettext();
    FILE* file = openforreading(name);
    struct stat st;
    if (file && (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        KSeerror->add(EE_IMPORT_OPEN, line, column, name);
        return ES_ERROR;
    }
    KSExecStatus status = ES_ERROR;
    switch (kind) {
    case EK_STACK: {
        // An old-format card stack becomes a new stack, which opens.
        std::string data;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) data.append(buffer, n);
        KSStream* s = KSStream::fakeopen(KSString(data));
        KSStack* stack = nullptr;
        bool read = !std::ferror(file) && KSimportstackhook && KSimportstackhook(name, *s, stack) == LOAD_DONE && stack;
        KSStream::close(s);
        if (!read) {
            KSeerror->add(EE_IMPORT_READ, line, column, name);
            break;
        }
        stack->openrect(WM_BY_STYLE);
        status = ES_NORMAL;
        break;
    }
    case EK_EPS:
        status = importeps(file, name, line, column);
        break;
    case EK_AUDIOCLIP:
    case EK_VIDEOCLIP: {
        // The clip takes the file's bytes and joins the default stack.
        std::string data;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) data.append(buffer, n);
        const uint32_t type = kind == EK_AUDIOCLIP ? OT_AUDIO_CLIP : OT_VIDEO_CLIP;
        KSObject* clip = std::ferror(file) || !KSclipservices.importclip
                             ? nullptr
                             : KSclipservices.importclip(type, name, data);
        if (!clip) {
            KSeerror->add(EE_IMPORT_READ, line, column, name);
            break;
        }
        clip->setparent(KSdefaultstack);
        if (type == OT_AUDIO_CLIP) KSdefaultstack->appendaclip(clip);
        else KSdefaultstack->appendvclip(clip);
        status = ES_NORMAL;
        break;
    }
    default: {
        // Images: the destination is a group or a card.
        KSObject* owner = nullptr;
        if (container) {
            uint32_t partid = 0;
            if (!container->getobj(ep, owner, partid, true) || !owner ||
                (owner->gettype() != OT_GROUP && owner->gettype() != OT_CARD)) {
                KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
                break;
            }
        }
        FILE* mask = nullptr;
        if (mname) {
            KSString maskname = mc.gettext();
            mask = openforreading(maskname);
            if (!mask) {
                KSeerror->add(EE_IMPORT_OPEN, line, column, maskname);
                break;
            }
        }
        status = importimage(file, mask, name, container ? owner : nullptr, line, column);
        if (mask) std::fclose(mask);
        break;
    }
    }
    std::fclose(file);
    return status;
}

// ---- export ------------------------------------------------------------------------

KSExport::~KSExport() {
    delete rect;
    delete window;
    delete display;
    delete fname;
    delete mname;
    delete object;
    delete dest;
}

KSReaderStatus KSExport::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (atend(sp)) return ksparseerror(sp, PE_EXPORT_NOTHING);
    if (readkind(sp, kind)) {
        if (kind == EK_SNAPSHOT && sp.skiptoken(KT_FACTOR, TT_FROM, PT_FROM) == PS_NORMAL &&
            parsesource(sp, rect, window, display, object, {PE_EXPORT_OBJECT, PE_EXPORT_OBJECT, PE_IMPORT_SOURCE}) !=
                PS_NORMAL)
            return PS_ERROR;
    } else {
        object = new KSChunk(false);
        if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_EXPORT_OBJECT);
    }
    // "to" may be left out before "file" only.
    bool to = sp.skiptoken(KT_FACTOR, TT_TO, PT_TO) == PS_NORMAL;
    if (readfilekind(sp)) {
        if (ksparseexpression(sp, false, true, fname) != PS_NORMAL) return ksparseerror(sp, PE_EXPORT_FILE);
    } else if (!to) {
        return ksparseerror(sp, PE_EXPORT_TO);
    } else {
        dest = new KSChunk(true);
        if (dest->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_EXPORT_DEST);
    }
    if (sp.skipword("with")) {
        uint32_t maskkind;
        if (!readkind(sp, maskkind)) return ksparseerror(sp, PE_EXPORT_WITH);
        if (ksparseexpression(sp, false, true, mname) != PS_NORMAL) return ksparseerror(sp, PE_EXPORT_MASK);
    }
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AS) == PS_NORMAL && !readkind(sp, format))
        return ksparseerror(sp, PE_EXPORT_OBJECT);
    return PS_NORMAL;
}

KSExecStatus KSExport::exec(KSExecContext& ep) {
    KSObject* o = nullptr;
    // The image a snapshot makes is exported and then goes.
    struct Closing {
        void operator()(KSControl* c) const {
            c->close();
            delete c;
        }
    };
    std::unique_ptr<KSControl, Closing> snapshot;
    if (object) {
        uint32_t partid = 0;
        if (!object->getobj(ep, o, partid, true) || !o) {
            KSeerror->addpos(EE_EXPORT_OBJECT, line, column);
            return ES_ERROR;
        }
    }
    if (kind == EK_SNAPSHOT) {
        KSExecContext rc(ep), wc(ep), dc(ep);
        if (!evaluate(rect, rc, EE_EXPORT_OBJECT, line, column) || !evaluate(window, wc, EE_EXPORT_OBJECT, line, column) ||
            !evaluate(display, dc, EE_EXPORT_OBJECT, line, column))
            return ES_ERROR;
        if ((rect && !readrect(rc)) || (window && !readwindow(wc))) {
            KSeerror->addpos(EE_EXPORT_OBJECT, line, column);
            return ES_ERROR;
        }
        snapshot.reset(takesnapshot(o, rect, rc, window, wc, display, dc));
        if (!snapshot) {
            KSeerror->addpos(EE_EXPORT_OBJECT, line, column);
            return ES_ERROR;
        }
        // Opened with its display buffers made: the writers read those.
        bool buffer = KSbufferimages;
        KSbufferimages = true;
        snapshot->open();
        KSbufferimages = buffer;
        o = snapshot.get();
    }
    if (!object && !snapshot) {
        o = KSselected ? KSselected->getfirst() : nullptr;
        if (!o) {
            KSCard* card = KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr;
            o = card ? card->getchild(CT_LAST, KSString(), OT_IMAGE, 0) : nullptr;
        }
        if (!o || !o->getopened()) {
            KSeerror->addpos(EE_EXPORT_OBJECT, line, column);
            return ES_ERROR;
        }
    }
    if (o->gettype() != OT_IMAGE) {
        KSeerror->addpos(EE_EXPORT_NOT_IMAGE, line, column);
        return ES_ERROR;
    }

    // An image of no width or height exports nothing: its files are
    // emptied and a destination gets the empty text.
    const KSRectangle& r = o->getrect();
    bool empty = r.width == 0 || r.height == 0;
    KSReplaceFile file, mask;
    KSExecContext fc(ep), mc(ep);
    struct Output {
        KSExpression* name;
        KSExecContext& ctx;
        KSReplaceFile& file;
    };
    for (Output out : {Output{fname, fc, file}, Output{mname, mc, mask}}) {
        if (!out.name) continue;
        if (out.name->eval(out.ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_EXPORT_NAME, line, column);
            return ES_ERROR;
        }
        KSString name = out.ctx.gettext();
        std::string path(name.view());
        if (KSnofiles || path.empty() || path.find('\0') != std::string::npos || !openoutput(out.file, path)) {
            KSeerror->add(EE_EXPORT_OPEN, line, column, name);
            return ES_ERROR;
        }
    }
    KSExecContext ctx(ep);
    ctx.clear();
    bool written = true;
    if (!empty) {
        if (!KSimageservices.exportimage) return unbuilt("export", line, column);
        written = KSimageservices.exportimage(static_cast<KSControl*>(o), file.stream(), mask.stream(), &ctx,
                                              uint16_t(format)) == IO_NORMAL;
    }
    // Both files are complete on the disk before either replaces its old
    // one; a file that cannot take the rest is not written.
    written = (!fname || file.finish()) && written;
    written = (!mname || mask.finish()) && written;
    if (written && fname) written = file.replace();
    if (written && mname) written = mask.replace();
    if (!written) {
        KSeerror->add(EE_EXPORT_WRITE, line, column, fname ? fc.gettext() : KSString());
        return ES_ERROR;
    }
    if (!fname) {
        if (dest->set(ctx, PT_INTO) != ES_NORMAL) {
            KSeerror->addpos(EE_EXPORT_WRITE, line, column);
            return ES_ERROR;
        }
    }
    return ES_NORMAL;
}

KSStatement* ksnewimportexportcommand(int32_t id) {
    switch (id) {
    case CMD_IMPORT:
        return new KSImport();
    case CMD_EXPORT:
        return new KSExport();
    default:
        return nullptr;
    }
}
