/*
 * Parses and runs the flip, rotate, crop and grab statements. Flip and rotate act on the paint
 * selection: if the line names an image, all of it is selected first, otherwise the edit applies
 * to whatever is selected already. Crop hands its image and rectangle straight to the image
 * services, and grab calls the control itself. Each service is a pointer that is tested before
 * use, so one that is not set turns its step into a no-op without an error.
 */
#include "commands/imagecmds.h"

#include <cmath>

#include "object/control.h"
#include "object/imageservices.h"
#include "object/object.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/rectangles.h"
#include "script/scriptreader.h"

namespace {

// An image reference when the next word is "image" (or "img"); none
// otherwise. False after a parse error with the code.
bool parseimage(KSScriptReader& sp, KSChunk*& image, uint16_t code) {
    KSReaderPosition start = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    // The order of the tests matters: te is read only once lookup has succeeded and filled it in.
    bool isimage = sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_FACTOR, te) == PS_NORMAL &&
                   te->type == TT_CHUNK && te->which == CT_IMAGE;
    // Rewinds in both cases: the chunk parser has to read the word "image" itself, and any other
    // token belongs to what the caller parses next.
    sp.setposition(start);
    if (!isimage) return true;
    image = new KSChunk(false);
    if (image->parse(sp, false) == PS_NORMAL) return true;
    ksparseerror(sp, code);
    return false;
}

// The chunk is used without a null check. Callers test their optional image first, and the parse
// of grab fails when there are no targets.
KSObject* resolve(KSChunk* c, KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    if (!c->getobj(ep, o, partid, true)) return nullptr;
    return o;
}

// An image whose pixels are its own, not a file's.
bool isownimage(KSObject* o, KSExecContext& ep) {
    if (o->gettype() != OT_IMAGE) return false;
    KSExecContext fc(ep);
    KSerrorlock++;
    // Only a successful read of an empty file name counts as own pixels; a failed read gives
    // false. Rotate and crop therefore refuse an image with a file name under the same error as an
    // object that is no image.
    bool ok = o->getprop(0, P_FILE_NAME, fc, KSString(), false);
    KSerrorlock--;
    return ok && fc.gettext().empty();
}

int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The lower bound is 1, so an empty or reversed rectangle still gets a size: left 50 and right 20
// give -30, which becomes 1.
uint16_t clampsize(int64_t v) { return uint16_t(v < 1 ? 1 : v > 65535 ? 65535 : v); }

} // namespace

uint16_t ksrotateangle(double degrees) {
    // Infinity and NaN have no remainder that could be converted to an integer, so they count as
    // no turn.
    if (!std::isfinite(degrees)) return 0;
    // Rounding comes before the remainder, so that 359.6 becomes 360 and then 0; the other way
    // round the result could be 360. The remainder keeps the sign of the angle, hence the
    // correction below: -90 becomes 270.
    double turn = std::fmod(std::round(degrees), 360.0);
    if (turn < 0) turn += 360.0;
    return uint16_t(turn);
}

// ---- flip ---------------------------------------------------------------------------

KSFlip::~KSFlip() { delete image; }

KSReaderStatus KSFlip::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (!parseimage(sp, image, PE_FLIP_IMAGE)) return PS_ERROR;
    KSCharClass type;
    const KSToken* te = nullptr;
    // The direction is required, with or without an image before it.
    if (sp.next(type) != PS_NORMAL || sp.lookup(KT_FLIP, te) != PS_NORMAL)
        return ksparseerror(sp, PE_FLIP_DIRECTION);
    direction = te->which;
    return PS_NORMAL;
}

KSExecStatus KSFlip::exec(KSExecContext& ep) {
    if (image) {
        KSObject* o = resolve(image, ep);
        if (!o) {
            KSeerror->addpos(EE_FLIP_NO_IMAGE, line, column);
            return ES_ERROR;
        }
        if (o->gettype() != OT_IMAGE) {
            KSeerror->addpos(EE_FLIP_NOT_IMAGE, line, column);
            return ES_ERROR;
        }
        if (KSimageservices.selectall) KSimageservices.selectall(static_cast<KSControl*>(o));
    }
    // The service takes a yes or no, so any direction other than FLIP_HORIZONTAL flips vertically.
    if (KSimageservices.flipselection) KSimageservices.flipselection(direction == FLIP_HORIZONTAL);
    return ES_NORMAL;
}

// ---- rotate -------------------------------------------------------------------------

KSRotate::~KSRotate() {
    delete angle;
    delete image;
}

KSReaderStatus KSRotate::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (!parseimage(sp, image, PE_ROTATE_IMAGE)) return PS_ERROR;
    // The word "by" is optional, so the result of the skip is not looked at.
    sp.skiptoken(KT_FACTOR, TT_PREP, PT_BY);
    if (ksparseexpression(sp, false, true, angle) != PS_NORMAL) return ksparseerror(sp, PE_ROTATE_ANGLE);
    return PS_NORMAL;
}

KSExecStatus KSRotate::exec(KSExecContext& ep) {
    if (image) {
        KSObject* o = resolve(image, ep);
        if (!o) {
            KSeerror->addpos(EE_ROTATE_NO_IMAGE, line, column);
            return ES_ERROR;
        }
        if (!isownimage(o, ep)) {
            KSeerror->addpos(EE_ROTATE_NOT_IMAGE, line, column);
            return ES_ERROR;
        }
        if (KSimageservices.selectall) KSimageservices.selectall(static_cast<KSControl*>(o));
    }
    KSExecContext ac(ep);
    double degrees = 0;
    if (angle->eval(ac) != ES_NORMAL) {
        KSeerror->addpos(EE_ROTATE_ANGLE, line, column);
        return ES_ERROR;
    }
    if (!ac.getreal8(degrees, line, column, EE_ROTATE_ANGLE)) return ES_ERROR;
    uint16_t turn = ksrotateangle(degrees);
    // A turn of 0, as from 360 or 0.3 degrees, leaves the pixels alone. The cast cannot overflow
    // because turn is at most 359.
    if (turn != 0 && KSimageservices.rotateselection) KSimageservices.rotateselection(int16_t(turn));
    return ES_NORMAL;
}

// ---- crop ---------------------------------------------------------------------------

KSCrop::~KSCrop() {
    delete rectangle;
    delete image;
}

KSReaderStatus KSCrop::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (!parseimage(sp, image, PE_CROP_IMAGE)) return PS_ERROR;
    sp.skiptoken(KT_FACTOR, TT_TO, PT_TO);
    if (ksparseexpression(sp, false, true, rectangle) != PS_NORMAL) return ksparseerror(sp, PE_CROP_RECT);
    return PS_NORMAL;
}

KSExecStatus KSCrop::exec(KSExecContext& ep) {
    // Unlike flip and rotate, crop has no fallback to the selection: without an image it does
    // nothing, and the rectangle is not evaluated.
    if (!image) return ES_NORMAL;
    KSObject* o = resolve(image, ep);
    if (!o) {
        KSeerror->addpos(EE_CROP_NO_IMAGE, line, column);
        return ES_ERROR;
    }
    if (!isownimage(o, ep)) {
        KSeerror->addpos(EE_CROP_NOT_IMAGE, line, column);
        return ES_ERROR;
    }
    KSExecContext rc(ep);
    if (rectangle->eval(rc) != ES_NORMAL) {
        KSeerror->addpos(EE_CROP_RECT, line, column);
        return ES_ERROR;
    }
    int32_t left, top, right, bottom;
    if (!ksstringtorect(rc.gettext(), left, top, right, bottom)) {
        KSeerror->add(EE_CROP_NOT_RECT, line, column, rc.gettext());
        return ES_ERROR;
    }
    // The differences are taken in 64 bits, since two 32-bit edges can lie further apart than an
    // int32_t holds: from -2000000000 to 2000000000 is 4000000000, which is then limited to 65535.
    KSRectangle r{clamp16(left), clamp16(top), clampsize(int64_t(right) - left), clampsize(int64_t(bottom) - top)};
    if (KSimageservices.crop) KSimageservices.crop(static_cast<KSControl*>(o), r);
    return ES_NORMAL;
}

// ---- grab ---------------------------------------------------------------------------

KSGrab::~KSGrab() { deletetargets(&targets); }

KSReaderStatus KSGrab::parse(KSScriptReader& sp) {
    initpoint(sp);
    // An empty target list is an error here, because exec resolves the first target unchecked.
    if (gettargets(sp, &targets, false) != PS_NORMAL || !targets) return ksparseerror(sp, PE_GRAB);
    return PS_NORMAL;
}

KSExecStatus KSGrab::exec(KSExecContext& ep) {
    KSObject* o = resolve(targets, ep);
    // The type test has no upper bound, so the dynamic_cast rejects higher types that are not
    // controls. A failed lookup, a lower type and a failed cast all end in the one error below.
    auto* control = o && o->gettype() >= OT_GROUP ? dynamic_cast<KSControl*>(o) : nullptr;
    if (!control) {
        KSeerror->addpos(EE_GRAB, line, column);
        return ES_ERROR;
    }
    control->grab();
    return ES_NORMAL;
}

// ---- the factory --------------------------------------------------------------------

KSStatement* ksnewimagecommand(int32_t id) {
    // The caller receives a newly allocated statement and has to parse it before running it.
    switch (id) {
    case CMD_FLIP:
        return new KSFlip();
    case CMD_ROTATE:
        return new KSRotate();
    case CMD_CROP:
        return new KSCrop();
    case CMD_GRAB:
        return new KSGrab();
    default:
        return nullptr;
    }
}
