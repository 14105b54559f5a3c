/*
 * Holds a PostScript text, places it in a rectangle on the screen and hands it to the drawing
 * context page by page. Text arrives through import, load or the postScript property; scanheader
 * then reads the bounding box and page positions from it, except in load, which takes them from
 * the record. Scale, extent and rectangle depend on each other: sizerect derives the rectangle
 * from the scale, and setscale derives the scale from the rectangle, so each change has to call
 * the one that keeps what the user set. The property rows at the end work on the same fields and
 * redraw an open object.
 */
#include "eps.h"
#include "object/propertytable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "object/colors.h"
#include "object/context.h"
#include "object/controlclasses.h"
#include "object/recordtags.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/numbers.h"
#include "script/rectangles.h"
#include "script/textconvert.h"

namespace {


constexpr uint16_t DEFAULT_XEXTENT = 612;  // a US letter page in points
constexpr uint16_t DEFAULT_YEXTENT = 792;
constexpr double DEFAULT_SCALE = 0.5;
constexpr double MM_PER_INCH = 25.4;
constexpr double POINTS_PER_INCH = 72.0;
// Scales are stored as fixed point with this unit.
constexpr double SCALE_UNIT = 65535.0;
constexpr uint8_t DOS_EPS_MARK = 0xC5;
// Four bytes of start at 4 and four of length at 8 end at 12, so a text of this size can be read
// by le32 at both places.
constexpr size_t DOS_EPS_HEADER = 12;
constexpr uint32_t CS_MOVE_OR_SIZE = uint32_t(CS_MOVE) | CS_SIZE;
// Sides stop here although the fields are unsigned, because drawing computes corners as int16_t.
constexpr int16_t MAX_SIDE = 32767;
// Reading the text of a record or a file, this much at a time.
constexpr uint32_t EPS_READ_CHUNK = 65536;

// Where needle starts in text at or after from, ignoring case; npos when
// it does not.
size_t findnocase(const std::string& text, const char* needle, size_t from) {
    const size_t n = std::strlen(needle);
    if (text.size() < n) return std::string::npos;
    // The sum i + n is compared, rather than a difference, so a start beyond the end simply finds
    // nothing.
    for (size_t i = from; i + n <= text.size(); i++) {
        size_t k = 0;
        while (k < n && std::tolower(uint8_t(text[i + k])) == std::tolower(uint8_t(needle[k]))) k++;
        if (k == n) return i;
    }
    return std::string::npos;
}

// Lowest byte first: the bytes 30, 1, 0, 0 make 30 + 256 = 286. The casts to uint8_t stop bytes
// above 127 from being sign-extended into the higher ones. The caller must make sure that at + 3
// is inside the text.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// The numbers after at on the same line, up to four.
int readnumbers(const std::string& text, size_t at, double out[4]) {
    int found = 0;
    while (found < 4 && at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) at++;
        size_t end = at;
        while (end < text.size() && end - at < 64 && (std::isdigit(uint8_t(text[end])) || std::strchr("+-.eE", text[end])))
            end++;
        // A line end is neither skipped nor part of a number, so it stops the list here. Fewer
        // than four numbers make scanheader keep its default box.
        if (end == at) break;
        double v;
        if (!ksstringtonumber(KSString(text.data() + at, uint32_t(end - at)), v)) break;
        out[found++] = v;
        at = end;
    }
    return found;
}

// Values out of range stop at the nearest end instead of wrapping: 40000 becomes 32767.
int16_t toshort(double v) { return int16_t(std::clamp(ksdoubletoint32(v), -32768, 32767)); }
// An extent is at least one point: the scales divide by it.
uint16_t toextent(double v) { return uint16_t(std::clamp(ksdoubletoint32(v), 1, 65535)); }

// The whole stream from its position; false when reading fails.
bool readall(KSStream& s, std::string& out, uint64_t size) {
    out.clear();
    while (out.size() < size) {
        char buffer[EPS_READ_CHUNK];
        // The last piece is what remains: 70000 bytes are read as 65536 and then 4464. The text
        // grows with the data that arrives, not by the size claimed beforehand.
        uint32_t want = uint32_t(std::min<uint64_t>(EPS_READ_CHUNK, size - out.size()));
        uint32_t got = want;
        // The count goes in as the wish and comes back as what was read, so a short read counts as
        // a failure too.
        if (KSIO::read(buffer, 1, got, s) != IO_NORMAL || got != want) return false;
        out.append(buffer, got);
    }
    return true;
}

// The screen's points per pixel on one axis; a screen that knows no
// physical size counts 72 pixels to the inch.
double pointsperpixel(uint16_t millimetres, uint16_t pixels) {
    // For example, 254 mm over 960 pixels is 254 * 72 / (960 * 25.4) = 0.75 points per pixel.
    if (millimetres <= 1 || pixels <= 1) return 1.0;
    return millimetres * POINTS_PER_INCH / (pixels * MM_PER_INCH);
}

}  // namespace

double KSEPS::pointsperpixelx() { return KSscreen ? pointsperpixel(KSscreen->getwidthmm(), KSscreen->getwidth()) : 1.0; }
double KSEPS::pointsperpixely() {
    return KSscreen ? pointsperpixel(KSscreen->getheightmm(), KSscreen->getheight()) : 1.0;
}

KSEPS::KSEPS() {
    // Flags and scales come before sizerect, which reads both: the flags decide the insets and the
    // scale the sides.
    flags |= F_EPS_RETAIN_POSTSCRIPT;
    xscale = yscale = DEFAULT_SCALE;
    sizerect();
}

KSEPS::KSEPS(const KSEPS& o)
    : KSControl(o),
      postscript(o.postscript),
      prolog(o.prolog),
      xscale(o.xscale),
      yscale(o.yscale),
      angle(o.angle),
      xoffset(o.xoffset),
      yoffset(o.yoffset),
      xextent(o.xextent),
      yextent(o.yextent),
      currentpage(o.currentpage),
      pageoffsets(o.pageoffsets) {
    // The copy gets an image of its own, with itself as owner, because the destructor deletes the
    // image; a shared pointer would be deleted twice.
    if (o.image) image = o.image->clone(this, 0);
}

KSEPS::~KSEPS() { delete image; }

KSControl* KSEPS::clone(KSObject* owner, uint32_t attachhow) {
    auto* e = new KSEPS(*this);
    if (owner) e->setparent(owner);
    if (attachhow) e->attach(attachhow);
    return e;
}

// ---- geometry ----------------------------------------------------------------------

uint16_t KSEPS::insets() const {
    // The room taken on one side of the content. Both sizerect and contentrect use it, so that a
    // size computed from the scale gives the same scale back.
    uint16_t n = 0;
    if (flags & F_TRAVERSAL_ON) n += KSfocuswidth;
    if (flags & F_SHOW_BORDER) n += borderwidth;
    return n;
}

KSRectangle KSEPS::contentrect() const { return ksreducerect(rect, insets()); }

void KSEPS::sizerect() {
    // To the nearest pixel: the points-per-pixel values are seldom exact.
    auto side = [&](uint16_t extent, double scale, double ppp) {
        // The insets count twice, once for each side. An extent of 612 at scale 0.5, one point per
        // pixel and insets of 2 gives 306 + 4 = 310 pixels.
        double v = std::round(extent * scale / ppp + 2.0 * insets());
        return uint16_t(std::clamp(ksdoubletoint32(v), 0, int32_t(MAX_SIDE)));
    };
    rect.width = side(xextent, xscale, pointsperpixelx());
    rect.height = side(yextent, yscale, pointsperpixely());
}

// Fits the extent into the content rectangle as it stands, the reverse of sizerect. Anything that
// changes the extent, the insets or the size while the rectangle is to stay must call this
// afterwards.
void KSEPS::setscale() {
    const KSRectangle c = contentrect();
    const double w = c.width, h = c.height;
    // Extents read from a record are not raised to 1 by load, so a zero is caught here before the
    // division.
    const double xe = std::max<uint16_t>(xextent, 1), ye = std::max<uint16_t>(yextent, 1);
    if (flags & F_EPS_SCALE_INDEPENDENTLY) {
        xscale = w * pointsperpixelx() / xe;
        yscale = h * pointsperpixely() / ye;
    } else if (ye * w < h * xe) {
        // The test compares w / xe with h / ye without dividing. Content of 200 x 300 with an
        // extent of 100 x 100 gives 20000 < 30000, so the width is the tighter side and, at one
        // point per pixel, the scale is 2.
        xscale = yscale = w * pointsperpixelx() / xe;
    } else {
        xscale = yscale = h * pointsperpixelx() / ye;
    }
}

void KSEPS::setrect(const KSRectangle& r) {
    // A plain move leaves the scales alone. Fitting them here would discard a scale set through
    // the scale property, which does not change the rectangle.
    if (r.width == rect.width && r.height == rect.height) {
        rect = r;
        return;
    }
    rect = r;
    setscale();
}

// ---- the PostScript header ---------------------------------------------------------------

void KSEPS::scanheader() {
    // Starting from the defaults means that a text without a usable box gets a whole page, not the
    // box of the text before it. The steps below depend on their order: the first two cut the
    // text, and the page offsets at the end must count in the text that is left.
    xoffset = yoffset = 0;
    xextent = DEFAULT_XEXTENT;
    yextent = DEFAULT_YEXTENT;
    // A DOS EPS file: the PostScript section where its header says, when
    // that lies inside the file.
    if (postscript.size() >= DOS_EPS_HEADER && uint8_t(postscript[0]) == DOS_EPS_MARK) {
        uint64_t start = le32(postscript, 4), length = le32(postscript, 8);
        // The sum is made in 64 bits, so two large 32-bit values cannot wrap round and pass the
        // test.
        if (start + length <= postscript.size()) postscript = postscript.substr(size_t(start), size_t(length));
    }
    size_t begin = findnocase(postscript, "\n%%BeginPreview:", 0);
    if (begin != std::string::npos) {
        const char* endmark = "\n%%EndPreview";
        size_t end = findnocase(postscript, endmark, begin);
        // The cut runs from the line break before the begin mark to just after the end mark. The
        // line break that follows stays and keeps the neighbouring lines apart. A preview without
        // an end mark is left in the text.
        if (end != std::string::npos) postscript.erase(begin, end + std::strlen(endmark) - begin);
    }
    const char* boxmark = "\n%%BoundingBox:";
    size_t box = findnocase(postscript, boxmark, 0);
    if (box != std::string::npos) {
        size_t at = box + std::strlen(boxmark);
        // With "(atend)" the numbers stand in a later box comment, so the search goes on behind
        // this one. When there is no second box, at becomes npos and the defaults remain.
        if (postscript.compare(at, 8, " (atend)") == 0) {
            box = findnocase(postscript, boxmark, at);
            at = box == std::string::npos ? box : box + std::strlen(boxmark);
        }
        double v[4];
        if (at != std::string::npos && readnumbers(postscript, at, v) == 4) {
            xoffset = toshort(v[0]);
            yoffset = toshort(v[1]);
            // The box gives corners, the fields an offset and a size: "10 20 110 220" becomes
            // offset 10, 20 and extent 100 x 200. Corners in the wrong order end up as an extent
            // of 1.
            xextent = toextent(std::trunc(v[2]) - std::trunc(v[0]));
            yextent = toextent(std::trunc(v[3]) - std::trunc(v[1]));
        }
    }
    // Each entry is the position of the first percent sign, one past the line break that was
    // found: a break at 3 is stored as 4. draw takes the one off again. The list stops at
    // UINT16_MAX entries because the record stores the count in 16 bits.
    pageoffsets.clear();
    const char* pagemark = "\n%%Page:";
    for (size_t at = findnocase(postscript, pagemark, 0);
         at != std::string::npos && pageoffsets.size() < UINT16_MAX && at + 1 <= UINT32_MAX;
         at = findnocase(postscript, pagemark, at + 1))
        pageoffsets.push_back(uint32_t(at + 1));
}

bool KSEPS::import(const char* path, KSStream& stream) {
    std::string text;
    // Checked before any field changes, so a failed import leaves the object as it was. The size
    // limit keeps the length within the 32 bits that save and draw use.
    if (!readall(stream, text, stream.remaining()) || text.size() > UINT32_MAX - 1) return false;
    postscript = std::move(text);
    const char* slash = std::strrchr(path, '/');
    setname(KSString(slash ? slash + 1 : path));
    scanheader();
    // The rectangle takes the size of the new picture at the present scale, whereas setting the
    // postScript property keeps the rectangle and changes the scale. It has to follow scanheader,
    // which finds the extent.
    sizerect();
    return true;
}

// ---- the record -----------------------------------------------------------------------

KSIOStatus KSEPS::save(KSStream& s) {
    // The order and width of these writes are the record format, and load reads the same sequence
    // after the tag. A field added or moved here has to change there as well.
    TRY(KSIO::write_uint1(TAG_EPS, s));
    // The flag promises an image record: an object that retains its image
    // but has none yet stores an empty image in its place, so that both the
    // setting and the record read back.
    const bool retained = flags & F_EPS_RETAIN_IMAGE;
    std::unique_ptr<KSControl> placeholder;
    if (retained && !image) placeholder.reset(ksnewcontrol(OT_IMAGE));
    KSControl* saved = image ? image : placeholder.get();
    if (retained && !saved) return IO_ERROR;
    TRY(KSObject::save(s));
    TRY(KSIO::write_uint4(uint32_t(postscript.size()), s));
    if (!postscript.empty()) TRY(KSIO::write(postscript.data(), 1, uint32_t(postscript.size()), s));
    // An empty prolog is written as no string, and load turns a missing string into an empty
    // prolog.
    TRY(KSIO::write_string(prolog.empty() ? nullptr : prolog.data(), uint32_t(prolog.size()), s, 2));
    // Rounded, so that a scale read from a record is written back as read.
    TRY(KSIO::write_int4(ksdoubletoint32(std::round(xscale * SCALE_UNIT)), s));
    // Present just when the flag is set, which load tests in the same way. A scale of 0.5 is
    // stored as round(32767.5) = 32768, reads back as about 0.5000076 and is stored as 32768
    // again.
    if (flags & F_EPS_SCALE_INDEPENDENTLY) TRY(KSIO::write_int4(ksdoubletoint32(std::round(yscale * SCALE_UNIT)), s));
    TRY(KSIO::write_int2(angle, s));
    TRY(KSIO::write_int2(xoffset, s));
    TRY(KSIO::write_int2(yoffset, s));
    TRY(KSIO::write_uint2(xextent, s));
    TRY(KSIO::write_uint2(yextent, s));
    if (retained) TRY(kssavecontrol(*saved, s));
    TRY(KSIO::write_uint2(currentpage, s));
    TRY(KSIO::write_uint2(uint16_t(pageoffsets.size()), s));
    for (uint32_t o : pageoffsets) TRY(KSIO::write_uint4(o, s));
    return savepropsets(s);
}

KSIOStatus KSEPS::load(KSStream& s, const char* version) {
    // Has to come first: the flags tested further down decide which fields the record contains.
    TRY(KSObject::load(s, version));
    uint32_t size;
    TRY(KSIO::read_uint4(size, s));
    // The text cannot be longer than what is left to read.
    if (size > s.remaining()) return IO_ERROR;
    if (!readall(s, postscript, size)) return IO_ERROR;
    std::optional<std::string> p;
    TRY(KSIO::read_string(p, s, 2));
    prolog = p.value_or(std::string());
    int32_t scale;
    TRY(KSIO::read_int4(scale, s));
    // Without independent scales the record has one value, which serves both axes; otherwise
    // yscale is replaced below.
    xscale = yscale = scale / SCALE_UNIT;
    if (flags & F_EPS_SCALE_INDEPENDENTLY) {
        TRY(KSIO::read_int4(scale, s));
        yscale = scale / SCALE_UNIT;
    }
    TRY(KSIO::read_int2(angle, s));
    TRY(KSIO::read_int2(xoffset, s));
    TRY(KSIO::read_int2(yoffset, s));
    TRY(KSIO::read_uint2(xextent, s));
    TRY(KSIO::read_uint2(yextent, s));
    if (flags & F_EPS_RETAIN_IMAGE) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag != TAG_IMAGE) return IO_ERROR;
        KSIOStatus st = IO_ERROR;
        image = ksloadcontrol(tag, *this, s, version, st);
        // No image is a failure even if the status says normal; a real error is passed on as it
        // is.
        if (!image) return st == IO_NORMAL ? IO_ERROR : st;
        // An empty image stood in for a preview the object did not have.
        KSExecContext data;
        if (image->getprop(0, P_TEXT, data, KSString(), false) && data.gettext().empty()) {
            delete image;
            image = nullptr;
        }
    }
    pageoffsets.clear();
    // Records up to 1.3 have no page fields. Their page list stays empty, so draw sends the whole
    // text and pageCount answers 1.
    if (ksversioncmp(version, "1.3", 3) > 0) {
        uint16_t count;
        TRY(KSIO::read_uint2(currentpage, s));
        TRY(KSIO::read_uint2(count, s));
        // The count is checked against the bytes left before the list is sized for it.
        if (uint64_t(count) * 4 > s.remaining()) return IO_ERROR;
        pageoffsets.resize(count);
        for (uint32_t& o : pageoffsets) TRY(KSIO::read_uint4(o, s));
    }
    return loadpropsets(s);
}

// ---- the mouse --------------------------------------------------------------------------

uint32_t KSEPS::toolof() {
    KSStack* s = getstack();
    // An object outside a stack behaves as under the browse tool.
    return s ? s->gettool(this) : uint32_t(TOOL_BROWSE);
}

bool KSEPS::mdown(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mdown(which);
    if (state & CS_MOUSE_DOWN) return false;
    state |= CS_MOUSE_DOWN;
    if (which != 1) {
        message_with("mouseDown", which);
        return true;
    }
    switch (toolof()) {
    case TOOL_BROWSE: message_with("mouseDown", KSString("1")); return true;
    // The press is taken but does nothing yet; mup opens the help when the button is released.
    case TOOL_HELP: return true;
    case TOOL_POINTER: pointerdown(true); return true;
    // Clearing the flag makes mup ignore the release of a press that was not taken.
    default: state &= ~CS_MOUSE_DOWN; return false;
    }
}

bool KSEPS::mup(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mup(which);
    if (!(state & CS_MOUSE_DOWN)) return false;
    state &= ~CS_MOUSE_DOWN;
    // A grab that began during the press ends here, before tools or messages are considered.
    if (state & CS_GRABBED) {
        ungrabup(which);
        return true;
    }
    // A release outside the rectangle is reported as mouseRelease, so a script can tell an
    // abandoned click from a completed one.
    bool inside = kspointinrect(rect, KSmousex, KSmousey);
    if (which != 1) {
        message_with(inside ? "mouseUp" : "mouseRelease", which);
        return true;
    }
    switch (toolof()) {
    case TOOL_BROWSE: message_with(inside ? "mouseUp" : "mouseRelease", KSString("1")); return true;
    case TOOL_HELP: help(); return true;
    case TOOL_POINTER: endmove(); return true;
    default: return false;
    }
}

// ---- drawing ----------------------------------------------------------------------------

void KSEPS::draw(KSContext* dc, const KSRectangle&, bool) {
    if (!dc) return;
    const KSRectangle c = contentrect();
    if (flags & F_OPAQUE) {
        kssetforeground(*this, *dc, CR_BACKGROUND, false, false);
        dc->fillrect(c);
    }
    if (state & CS_MOVE_OR_SIZE) {
        // A crossed placeholder while the object moves or changes size.
        static const uint8_t dash[] = {4, 4};
        dc->setlineatts(0, LINE_ON_OFF_DASH, CAP_BUTT, JOIN_MITER);
        dc->setdashes(0, dash, 2);
        dc->setforeground(dc->getblack());
        dc->setbackground(dc->getwhite());
        dc->drawline(c.x, c.y, int16_t(c.right() - 1), int16_t(c.bottom() - 1));
        dc->drawline(c.x, int16_t(c.bottom() - 1), int16_t(c.right() - 1), c.y);
        // The dashes are switched off again so that the borders drawn below come out solid.
        dc->setlineatts(0, LINE_SOLID, CAP_BUTT, JOIN_MITER);
        if (KSscreen) dc->setbackground(KSscreen->lightgray);
    } else {
        // With several pages, the text before the first is the header and
        // the current page runs to the next one.
        const uint32_t size = uint32_t(postscript.size());
        uint32_t header = 0, start = 0, length = size;
        // One page or none needs no cutting: the header stays empty and the whole text is sent.
        // With offsets 100, 300 and 500 in a text of 700 bytes, page 2 has a header of 100 bytes,
        // starts at 299 and runs 200 bytes up to 499.
        if (pageoffsets.size() > 1) {
            uint16_t page = std::clamp<uint16_t>(currentpage, 1, uint16_t(pageoffsets.size()));
            header = std::min(pageoffsets[0], size);
            // Offsets may come from a record instead of a scan, so they are held to the text's
            // size, and a stored 0 is not decremented, which would wrap to the largest value. The
            // length below is 0 if the next page does not lie after this one.
            start = std::min(pageoffsets[page - 1] ? pageoffsets[page - 1] - 1 : 0, size);
            uint32_t end = page < pageoffsets.size() ? std::min(pageoffsets[page] ? pageoffsets[page] - 1 : 0, size) : size;
            length = end > start ? end - start : 0;
        }
        kssetforeground(*this, *dc, CR_FOREGROUND, false, false);
        const char* fontname = "";
        uint16_t height = 0, fontsize = 0, style = 0;
        KSFont* font = nullptr;
        getfontattrs(fontname, height, fontsize, style, font);
        // The position is passed in points, with y negated because PostScript's y axis points
        // upwards.
        dc->draweps(rect.x * pointsperpixelx(), -rect.y * pointsperpixely(), angle, xscale, yscale, xoffset, yoffset,
                    prolog.c_str(), postscript.c_str(), header, start, length, fontname, fontsize, style, c);
    }
    // Borders and selection marks follow the picture so that they lie on top of it.
    if (flags & F_SHOW_BORDER) {
        if (flags & F_3D) ksdraw3d(*this, *dc, rect, BEVEL_RAISED, borderwidth);
        else ksdrawborder(*this, *dc, rect, borderwidth);
    }
    if ((state & CS_KFOCUSED) && (flags & F_TRAVERSAL_ON) && focusborder()) drawfocus(*dc, rect, KSfocuswidth);
    if (state & CS_SELECTED) drawselected(dc);
}

// ---- properties -------------------------------------------------------------------------

namespace {

// A number, an integer or a scale as the script gave it; false, with the
// error of the value, when it is none.
bool epsnumber(KSString value, double& out) {
    if (ksstringtonumber(value, out)) return true;
    KSeerror->add(EE_OBJECT_NUMBER, 0, 0, value);
    return false;
}

// Integers the record's fields hold: others are refused, not wrapped.
bool epsinteger(KSString value, int16_t& out) {
    if (ksstringtoshort(value, out)) return true;
    KSeerror->add(EE_OBJECT_NUMBER, 0, 0, value);
    return false;
}

bool epsunsigned(KSString value, uint16_t& out) {
    if (ksstringtoushort(value, out)) return true;
    KSeerror->add(EE_OBJECT_NUMBER, 0, 0, value);
    return false;
}

// A new scale: positive and finite, or the sizes divided by it are
// meaningless.
bool epsscale(KSString value, double& out) {
    if (!epsnumber(value, out)) return false;
    // A refused value is already in out by now, so callers read into a local and copy it to the
    // object after success.
    if (std::isfinite(out) && out > 0) return true;
    KSeerror->add(EE_OBJECT_NUMBER, 0, 0, value);
    return false;
}

} // namespace

// The functions of the EPS object's rows.
struct KSEPSProps {
    // What a write changed shows on an open object.
    static bool shown(KSEPS& e) {
        if (e.opened) e.redraw(e.rect);
        return true;
    }

    static bool getsize(KSEPS& e, KSPropCall& c) {
        c.ep.setuint(uint32_t(e.postscript.size()));
        return true;
    }

    static bool getbox(KSEPS& e, KSPropCall& c) {
        char text[64];
        // The stored offset and size are turned back into corners: offset 10, 20 with extent 100 x
        // 200 reads as 10,20,110,220.
        std::snprintf(text, sizeof text, "%d,%d,%d,%d", e.xoffset, e.yoffset, e.xoffset + e.xextent,
                      e.yoffset + e.yextent);
        c.ep.copysvalue(KSString(text));
        return true;
    }
    static bool setbox(KSEPS& e, KSPropCall& c) {
        const KSString value = c.ep.gettext();
        int32_t x1, y1, x2, y2;
        if (!ksstringtorect(value, x1, y1, x2, y2)) {
            KSeerror->add(EE_OBJECT_RECT, 0, 0, value);
            return false;
        }
        int16_t nx = toshort(x1), ny = toshort(y1);
        // Subtracting as double avoids overflow for corners far apart, and a box turned inside out
        // still gets an extent of 1.
        uint16_t ex = toextent(std::max(1.0, double(x2) - x1)), ey = toextent(std::max(1.0, double(y2) - y1));
        // Writing the same box again must not refit the scales, which may have been set by hand.
        if (nx == e.xoffset && ny == e.yoffset && ex == e.xextent && ey == e.yextent) return true;
        e.xoffset = nx;
        e.yoffset = ny;
        e.xextent = ex;
        e.yextent = ey;
        e.setscale();
        return shown(e);
    }

    static bool getpostscript(KSEPS& e, KSPropCall& c) {
        c.ep.copysvalue(KSString(e.postscript.data(), uint32_t(e.postscript.size())));
        return true;
    }
    static bool setpostscript(KSEPS& e, KSPropCall& c) {
        // scanheader may cut the text just assigned, so postScript and size can read back shorter
        // than what was written. The current page is not touched; draw limits it to the new number
        // of pages.
        e.postscript.assign(c.ep.gettext().view());
        e.scanheader();
        e.setscale();
        return shown(e);
    }

    static bool getprolog(KSEPS& e, KSPropCall& c) {
        c.ep.copysvalue(KSString(e.prolog.data(), uint32_t(e.prolog.size())));
        return true;
    }
    static bool setprolog(KSEPS& e, KSPropCall& c) {
        e.prolog.assign(c.ep.gettext().view());
        return shown(e);
    }

    static bool getangle(KSEPS& e, KSPropCall& c) {
        c.ep.setint(e.angle);
        return true;
    }
    static bool setangle(KSEPS& e, KSPropCall& c) {
        if (!epsinteger(c.ep.gettext(), e.angle)) return false;
        return shown(e);
    }

    // scale and xScale read the horizontal scale, yScale the vertical.
    static bool getscale(KSEPS& e, KSPropCall& c) {
        c.ep.setnumber(c.which == P_Y_SCALE ? e.yscale : e.xscale);
        return true;
    }
    static bool setscale(KSEPS& e, KSPropCall& c) {
        double d;
        if (!epsscale(c.ep.gettext(), d)) return false;
        // The rectangle and the extent stay as they are, so the picture may become larger or
        // smaller than its frame.
        e.xscale = e.yscale = d;
        return shown(e);
    }
    // One scale alone: the extent follows it, and the scales are
    // independent from then on.
    static bool setaxisscale(KSEPS& e, KSPropCall& c) {
        double d;
        if (!epsscale(c.ep.gettext(), d)) return false;
        const KSRectangle r = e.contentrect();
        if (c.which == P_X_SCALE) {
            e.xscale = d;
            // The extent becomes what fills the present width at the new scale: 306 pixels at one
            // point per pixel and a scale of 0.25 give 1224 points.
            e.xextent = toextent(std::trunc(r.width * KSEPS::pointsperpixelx() / d + 0.5));
        } else {
            e.yscale = d;
            e.yextent = toextent(std::trunc(r.height * KSEPS::pointsperpixely() / d + 0.5));
        }
        // Without the flag, the next setscale would put one common scale over both axes.
        e.flags |= F_EPS_SCALE_INDEPENDENTLY;
        return shown(e);
    }

    // xOffset and yOffset.
    static bool getoffset(KSEPS& e, KSPropCall& c) {
        c.ep.setint(c.which == P_X_OFFSET ? e.xoffset : e.yoffset);
        return true;
    }
    static bool setoffset(KSEPS& e, KSPropCall& c) {
        // Offsets play no part in setscale, so a redraw is enough here.
        if (!epsinteger(c.ep.gettext(), c.which == P_X_OFFSET ? e.xoffset : e.yoffset)) return false;
        return shown(e);
    }

    // xExtent and yExtent.
    static bool getextent(KSEPS& e, KSPropCall& c) {
        c.ep.setuint(c.which == P_X_EXTENT ? e.xextent : e.yextent);
        return true;
    }
    static bool setextent(KSEPS& e, KSPropCall& c) {
        uint16_t n;
        if (!epsunsigned(c.ep.gettext(), n)) return false;
        (c.which == P_X_EXTENT ? e.xextent : e.yextent) = toextent(n);
        e.setscale();
        return shown(e);
    }

    static bool getcurrentpage(KSEPS& e, KSPropCall& c) {
        // A page number of 0 reads as page 1, the same page draw would choose.
        c.ep.setuint(std::max<uint16_t>(e.currentpage, 1));
        return true;
    }
    static bool setcurrentpage(KSEPS& e, KSPropCall& c) {
        int16_t n;
        if (!epsinteger(c.ep.gettext(), n)) return false;
        // Numbers beyond the end go to the last page: 5 in a text of three pages becomes 3.
        // Without page comments the result is 1.
        e.currentpage = uint16_t(std::clamp<int32_t>(n, 1, std::max<int32_t>(int32_t(e.pageoffsets.size()), 1)));
        return shown(e);
    }

    static bool getpagecount(KSEPS& e, KSPropCall& c) {
        c.ep.setuint(std::max<uint32_t>(uint32_t(e.pageoffsets.size()), 1));
        return true;
    }

    // The border and the focus border take room from the content: the
    // scales follow.
    static bool setinset(KSEPS& e, KSPropCall& c) {
        // The qualified call goes straight to the base. A plain setprop would find this same row
        // again and never return.
        if (!e.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        e.setscale();
        return true;
    }
};

const KSPropertyTable<KSPropRow<KSEPS>>& KSEPS::proprows() {
    using R = KSPropRow<KSEPS>;
    using P = KSEPSProps;
    // Independent scales are worked out again from the rectangle.
    constexpr R::Written independentwritten = [](KSEPS& e, bool changed) {
        // An unchanged flag must not refit the scales, since that would replace values set by
        // hand.
        if (!changed) return;
        e.setscale();
        P::shown(e);
    };
    static constexpr R rows[] = {
        R::call(P_SIZE, P::getsize),
        R::call(P_ANGLE, P::getangle, P::setangle),
        // Listed; answered here or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::call(P_BOUNDING_RECT, P::getbox, P::setbox).named("boundingBox"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::call(P_CURRENT_PAGE, P::getcurrentpage, P::setcurrentpage).named("currentPage"),
        R::inherited(P_DISABLED, "disabled"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::call(P_PAGE_COUNT, P::getpagecount).named("pageCount"),
        R::inherited(P_PATTERNS, "patterns"),
        R::call(P_POST_SCRIPT, P::getpostscript, P::setpostscript).named("postScript"),
        R::call(P_PROLOG, P::getprolog, P::setprolog).named("prolog"),
        R::inherited(P_RECT, "rect"),
        R::flag(P_RETAIN_IMAGE, F_EPS_RETAIN_IMAGE).named("retainImage"),
        R::flag(P_RETAIN_POST_SCRIPT, F_EPS_RETAIN_POSTSCRIPT).named("retainPostScript"),
        R::call(P_SCALE, P::getscale, P::setscale).named("scale"),
        R::flag(P_SCALE_INDEPENDENTLY, F_EPS_SCALE_INDEPENDENTLY).then(independentwritten).named("scaleIndependently"),
        R::call(P_SHOW_BORDER, nullptr, P::setinset).named("showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::call(P_TRAVERSAL_ON, nullptr, P::setinset).named("traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::call(P_X_EXTENT, P::getextent, P::setextent).named("xExtent"),
        R::call(P_X_OFFSET, P::getoffset, P::setoffset).named("xOffset"),
        R::call(P_X_SCALE, P::getscale, P::setaxisscale).named("xScale"),
        R::call(P_Y_EXTENT, P::getextent, P::setextent).named("yExtent"),
        R::call(P_Y_OFFSET, P::getoffset, P::setoffset).named("yOffset"),
        R::call(P_Y_SCALE, P::getscale, P::setaxisscale).named("yScale"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSEPS::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSEPS::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // A property without a readable row of its own falls through to the base class.
    if (const KSPropRow<KSEPS>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

bool KSEPS::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                    bool effective) {
    // Writing looks up its rows separately from reading, and what finds none goes to the base with
    // its arguments unchanged.
    if (const KSPropRow<KSEPS>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, pname, key, effective);
}
