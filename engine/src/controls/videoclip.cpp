/*
 * Keeps a movie as one string of bytes with an optional frame rate and scale, and moves it between
 * the stack's record, the property table, a temporary file and the clipboard. Two flag bits tell
 * whether the rate and the scale are set, and the same bits decide whether those fields stand in
 * the record, so save and load must test them in the same order. Property requests are looked up
 * in a static row table first and go to the base class when no row matches. Cut detaches this very
 * object, while copy and paste work on duplicates that carry their own movie bytes.
 */
#include "videoclip.h"
#include "object/propertytable.h"

#include <cmath>
#include <cstdio>

#include "object/control.h"
#include "object/stack.h"
#include "object/stream.h"
#include "object/systemservices.h"
#include "object/transfer.h"
#include "os/tempfiles.h"
#include "script/error.h"
#include "script/keywordids.h"

namespace {

// The stored scale: the factor in units of 1/65535.
constexpr double SCALE_UNITS = 65535.0;

} // namespace

KSVideoClip::KSVideoClip(const KSVideoClip& o) : KSObject(o), scale(o.scale), framerate(o.framerate), data(o.data) {}

// ---- the record -----------------------------------------------------------------------

KSIOStatus KSVideoClip::save(KSStream& s) {
    // The record has four bytes for the length, so a longer movie is refused before anything is
    // written.
    if (data.size() > 0xFFFFFFFFu) return IO_ERROR;
    TRY(KSIO::write_uint1(TAG_VIDEO_CLIP, s));
    TRY(KSObject::save(s));
    TRY(KSIO::write_uint4(uint32_t(data.size()), s));
    if (!data.empty()) TRY(KSIO::write(data.data(), 1, uint32_t(data.size()), s));
    // Nothing in the stream marks this field except the flag, so load must see the same flag here
    // or it reads everything after it from the wrong place.
    if (flags & F_VC_FRAME_RATE) TRY(KSIO::write_uint2(framerate, s));
    if (flags & F_VC_SCALE) {
        // Kept within what 32 signed bits hold.
        const double units = std::trunc(scale * SCALE_UNITS);
        // The bounds are tested before the cast, because converting a double that int32_t cannot
        // hold is undefined. A scale of 1.5 gives 98302.5 and is stored as 98302; 40000 would pass
        // the limit and is stored as INT32_MAX.
        const int32_t stored = units >= 2147483647.0 ? INT32_MAX : units <= -2147483648.0 ? INT32_MIN : int32_t(units);
        TRY(KSIO::write_int4(stored, s));
    }
    return savepropsets(s);
}

KSIOStatus KSVideoClip::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    uint32_t size;
    TRY(KSIO::read_uint4(size, s));
    // Checked before the string is sized, so a damaged length cannot ask for gigabytes that the
    // stream does not hold.
    if (size > s.remaining()) return IO_ERROR;
    data.assign(size, '\0');
    if (size) {
        uint32_t count = size;
        TRY(KSIO::read(data.data(), 1, count, s));
        // The read reports in count how much it got; a short read fails the load.
        if (count != size) return IO_ERROR;
    }
    if (flags & F_VC_FRAME_RATE) TRY(KSIO::read_uint2(framerate, s));
    if (flags & F_VC_SCALE) {
        int32_t stored;
        TRY(KSIO::read_int4(stored, s));
        // Undoes the factor of save, less what was cut off there: 98302 comes back as about
        // 1.49999, not 1.5.
        scale = stored / SCALE_UNITS;
    }
    return loadpropsets(s);
}

// ---- the movie file --------------------------------------------------------------------

bool KSVideoClip::import(KSString filename, std::string_view bytes) {
    std::string_view name = filename.view();
    // "movies/intro.mov" becomes "intro.mov"; a name without a slash is kept whole.
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    setname(KSString(name));
    // Replaces the bytes only; a frame rate or scale set earlier stays.
    data.assign(bytes);
    return true;
}

std::optional<std::string> KSVideoClip::writetempfile() const {
    if (data.empty()) return std::nullopt;
    std::string path;
    // The path is handed out only after a complete write, so a caller that gets one can open it.
    if (KSOS::writetempfile(data, path) != TF_WRITTEN) return std::nullopt;
    return path;
}

// ---- properties ------------------------------------------------------------------------

// The functions of the video clip's rows.
struct KSVideoClipProps {
    static bool getsize(KSVideoClip& v, KSPropCall& c) {
        c.ep.setuint(uint32_t(v.data.size()));
        return true;
    }

    // Empty while none is set; setting empty takes it away.
    static bool getframerate(KSVideoClip& v, KSPropCall& c) {
        if (v.flags & F_VC_FRAME_RATE) c.ep.setuint(v.framerate);
        else c.ep.clear();
        return true;
    }
    static bool setframerate(KSVideoClip& v, KSPropCall& c) {
        if (c.ep.gettext().empty()) {
            // Only the flag goes; the old number stays in the field but is neither shown nor
            // saved.
            v.flags &= ~F_VC_FRAME_RATE;
            return true;
        }
        uint16_t r;
        // A value that does not convert leaves both the old rate and its flag as they were.
        if (!c.ep.getuint2within(r, 0, 0, EE_OBJECT_NUMBER)) return false;
        v.framerate = r;
        v.flags |= F_VC_FRAME_RATE;
        return true;
    }

    // A scale once set is saved with the clip.
    static bool getscale(KSVideoClip& v, KSPropCall& c) {
        c.ep.setvalue(c.ep.numbertext(v.scale));
        return true;
    }
    static bool setscale(KSVideoClip& v, KSPropCall& c) {
        double d;
        if (!c.ep.getreal8(d, 0, 0, EE_OBJECT_NUMBER)) return false;
        v.scale = d;
        // Set even when the value is 1, so a scale given by script is written to the record
        // although it equals the default.
        v.flags |= F_VC_SCALE;
        return true;
    }
};

const KSPropertyTable<KSPropRow<KSVideoClip>>& KSVideoClip::proprows() {
    using R = KSPropRow<KSVideoClip>;
    using P = KSVideoClipProps;
    static constexpr R rows[] = {
        // The movie's bytes.
        R::text(P_TEXT, &KSVideoClip::data).with(PO_NO_REDRAW),
        // Listed; answered by the bases where no functions are named.
        R::inherited(P_ALT_ID, "altID"),
        R::flag(P_DONT_REFRESH, F_VC_DONT_REFRESH).with(PO_NO_REDRAW).named("dontRefresh"),
        R::call(P_FRAME_RATE, P::getframerate, P::setframerate).named("frameRate"),
        R::inherited(P_ID, "id"),
        R::inherited(P_NAME, "name"),
        R::inherited(P_PLAY_LOUDNESS, "playLoudness"),
        R::call(P_SCALE, P::getscale, P::setscale).named("scale"),
        R::call(P_SIZE, P::getsize).named("size"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSVideoClip::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSVideoClip::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSVideoClip>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    // No row answers this property, so the base class does, with the same arguments.
    return KSObject::getprop(partid, which, ep, key, effective);
}

bool KSVideoClip::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                          bool effective) {
    if (const KSPropRow<KSVideoClip>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, name, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSObject::setprop(partid, which, ep, name, key, effective);
}

// ---- clipboard ---------------------------------------------------------------------------

bool KSVideoClip::del() {
    KSStack* s = getstack();
    // A clip that is in no stack, is running or is already being deleted cannot be taken out.
    if (!parent || running || deleting || !s) {
        KSeerror->addpos(EE_CANT_DELETE, 0, 0);
        return false;
    }
    s->removevclip(this);
    // Cleared after the stack has let go of the clip. The object itself is not freed here: cut
    // goes on using it.
    parent = nullptr;
    kspathchanged();
    return true;
}

bool KSVideoClip::cut() {
    if (!del()) return false;
    // After del no stack holds the clip, so it goes to the clipboard or, without one, to the held
    // deleted objects.
    if (KSclipboard) KSclipboard->addobject(this, KSWindow());
    else ksholddeleted(this);
    return true;
}

void KSVideoClip::copy() {
    // The clipboard gets a duplicate, so later changes to this clip do not reach it.
    if (KSclipboard) KSclipboard->addobject(new KSVideoClip(*this), KSWindow());
}

void KSVideoClip::paste(KSObject** out) {
    if (!KSdefaultstack) return;
    // Each paste makes a new clip, so one clipboard object can be pasted many times. Without a
    // default stack nothing is made and out is left untouched.
    auto* c = new KSVideoClip(*this);
    KSdefaultstack->appendvclip(c);
    if (out) *out = c;
}
