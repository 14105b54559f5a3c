/*
 * Records drawing calls as linked marks and later replays them on another context. A shape method
 * goes through make and makemark, which take space from alloc, attach the current stroke and fill
 * records and append the mark to the group on top of f_state_stack. The state setters change those
 * records by copy on write, so marks already made keep what they were drawn with. begin and end
 * open and close groups, starting with the root group the constructor opens. render walks the tree
 * through playmark, cutting each clip to the enclosing one and setting the target's state before
 * it draws.
 */
#include "graphics/metacontext.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <type_traits>

#include "object/font.h"
#include "object/printer.h"
#include "object/screen.h"
#include "script/check.h"

namespace {

// Blocks are handed out at this alignment, so that every record, with its
// pointers, sits where the processor wants it.
constexpr size_t ARENA_ALIGN = alignof(void*) > 4 ? alignof(void*) : 4;
// Rounds n up to a multiple of to: with to = 8, 13 gives 16, while 0 and 16 stay as they are. The
// addition wraps for n near SIZE_MAX, which is why alloc checks its size first.
constexpr size_t roundup(size_t n, size_t to) { return (n + to - 1) / to * to; }
// Padded so that the first block behind the header is aligned; the later ones stay aligned because
// alloc advances by rounded sizes.
constexpr size_t CHUNK_HEADER = roundup(sizeof(KSMetaChunk), ARENA_ALIGN);
constexpr size_t CHUNK_GRAIN = 4096;

// sysconf reports failure as -1, and CHUNK_GRAIN then stands in. The answer is kept in a static,
// so the system is asked once.
size_t pagesize() {
    static const size_t size = [] {
        long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? size_t(s) : CHUNK_GRAIN;
    }();
    return size;
}

// Lets setforeground and setbackground return early on an unchanged colour, which saves a new
// record when the current one is already shared with marks.
bool samergb(const KSColor& a, const KSColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Narrows its arguments to 16 bits: coordinates must fit int16_t and sizes uint16_t to keep their
// value.
KSRectangle makerect(int32_t x, int32_t y, uint32_t w, uint32_t h) {
    KSRectangle r;
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.width = uint16_t(w);
    r.height = uint16_t(h);
    return r;
}

}  // namespace

// ---- construction ----------------------------------------------------------------

KSMetaContext::KSMetaContext(const KSRectangle& bounds) : bounds(bounds), clip(bounds) {
    // Forced, because an unforced begin at plain ink would count on f_state_stack->nesting before
    // there is any level. With the stack still empty, makemark links the new group to no parent,
    // and its clip is the full bounds.
    begin(true);
    if (f_state_stack) return;
    // Not even the root could be had: a root state on the heap alone keeps
    // begin and end balanced, and the recording stays empty.
    f_state_stack = new KSMetaState;
}

KSMetaContext::~KSMetaContext() {
    // The levels live on the heap, not in the arena, so they are deleted one by one, including any
    // still open.
    while (f_state_stack) {
        while (f_state_stack->nesting > 0) f_state_stack->nesting--;
        KSMetaState* state = f_state_stack;
        f_state_stack = state->previous;
        delete state;
    }
    // Marks, records and copied points and text all lie in these blocks and go with them; no
    // destructors are run for them.
    while (arena) {
        KSMetaChunk* chunk = arena;
        // The link must be read before the munmap, since the chunk header lies inside the block it
        // describes.
        arena = chunk->previous;
        munmap(chunk, chunk->size);
    }
}

// ---- the arena --------------------------------------------------------------------

void* KSMetaContext::alloc(size_t n) {
    // Keeps the rounding and the added header below from wrapping to a small size. The block
    // returned is not cleared here, and it stays at its address until the context is destroyed, so
    // marks may point at each other across chunks.
    if (n > SIZE_MAX - CHUNK_GRAIN - CHUNK_HEADER) return nullptr;
    size_t m = roundup(n, ARENA_ALIGN);
    if (!arena || arena->freecount < m) {
        // A request larger than the grain gets a chunk of its own size class. With a 32-byte
        // header, n = 100 becomes m = 104 and a 4096-byte chunk with 4064 bytes free; n = 5000
        // becomes an 8192-byte chunk.
        size_t size = roundup(m + CHUNK_HEADER, CHUNK_GRAIN);
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        if (arena) {
            // The full chunk gives back the whole pages past what it handed
            // out; what it handed out stays where it is.
            size_t used = size_t(arena->free - reinterpret_cast<uint8_t*>(arena));
            // munmap works on whole pages, so the cut has to fall on a page boundary at or after
            // the last byte handed out.
            size_t keep = roundup(used, pagesize());
            if (keep < arena->size) {
                munmap(reinterpret_cast<uint8_t*>(arena) + keep, arena->size - keep);
                // The destructor unmaps by this size, so it has to match what is still mapped.
                arena->size = keep;
            }
            arena->freecount = 0;
        }
        auto* chunk = new (block) KSMetaChunk;
        // Older chunks are reached through this link for unmapping only; alloc hands out from the
        // newest one.
        chunk->previous = arena;
        chunk->free = static_cast<uint8_t*>(block) + CHUNK_HEADER;
        chunk->freecount = size - CHUNK_HEADER;
        chunk->size = size;
        arena = chunk;
    }
    void* result = arena->free;
    arena->free += m;
    arena->freecount -= m;
    return result;
}

// ---- records and marks -------------------------------------------------------------

bool KSMetaContext::preparestroke() {
    // Copy on write: a record may be changed in place until a mark points at it. Draw a line at
    // the default width 1, set width 3 and draw another: the first mark made the record shared, so
    // setlineatts works on a copy, and the first line still plays back at width 1.
    if (stroke && !strokeshared) return true;
    void* block = alloc(sizeof(KSMetaStroke));
    if (!block) {
        // Dropping the record leaves earlier marks with their own pointers to it; the next attempt
        // starts again from the KSMetaStroke defaults.
        stroke = nullptr;
        return false;
    }
    auto* record = new (block) KSMetaStroke;
    if (stroke) *record = *stroke;
    stroke = record;
    strokeshared = 0;
    return true;
}

// The same copy on write for both the fill and the background, which is why the record comes in by
// reference. A shared record is copied whole, so a caller that changes one field keeps the others;
// with no record yet, the new one has the KSMetaFill defaults and the initial colour. On failure
// the record becomes null and shared is left alone.
bool KSMetaContext::preparefill(KSMetaFill*& record, bool& shared, const KSColor& initial) {
    if (record && !shared) return true;
    void* block = alloc(sizeof(KSMetaFill));
    if (!block) {
        record = nullptr;
        return false;
    }
    auto* made = new (block) KSMetaFill;
    if (record)
        *made = *record;
    else
        made->color = initial;
    record = made;
    shared = false;
    return true;
}

// Builds the header that all mark types have in common. The returned record is already linked into
// the open group, so the caller must fill in its payload and may not discard it; before the first
// level exists it is linked nowhere.
KSMark* KSMetaContext::makemark(uint32_t type, size_t size, bool stroked, bool filled) {
    // The records come first: a stroked mark without its stroke would play
    // back as a fill, so a mark whose records cannot be had is not made.
    if (stroked && !stroke && !preparestroke()) return nullptr;
    if ((stroked || filled) && !fill) {
        // The shared flags are uint8_t fields and cannot bind to the bool reference, so each
        // caller passes a local and writes it back on success.
        bool shared = fillshared;
        if (!preparefill(fill, shared, getblack())) return nullptr;
        fillshared = shared;
    }
    void* block = alloc(size);
    if (!block) return nullptr;
    std::memset(block, 0, size);
    auto* mark = static_cast<KSMark*>(block);
    mark->type = type;
    mark->clip = clip;
    if (stroked) {
        mark->stroke = stroke;
        // From here on the record belongs to this mark too, and the next change of line attributes
        // has to go to a copy.
        strokeshared = 1;
    }
    if (stroked || filled) {
        mark->fill = fill;
        fillshared = 1;
        // A stipple shows the background colour between its dots.
        if (background && (fill->style == FILL_STIPPLED || fill->style == FILL_OPAQUE_STIPPLED)) {
            mark->background = background;
            backgroundshared = 1;
        }
    }
    if (f_state_stack && f_state_stack->group) {
        KSGroupMark* group = f_state_stack->group;
        // Appending at the tail keeps drawing order, which playback depends on because later marks
        // cover earlier ones.
        mark->previous = group->last;
        if (group->last)
            group->last->next = mark;
        else
            group->first = mark;
        group->last = mark;
    }
    return mark;
}

template <typename T> T* KSMetaContext::make(uint32_t type, bool stroked, bool filled) {
    // Arena memory is released without running destructors, so a mark type may not own anything
    // that needs one.
    static_assert(std::is_trivially_destructible_v<T>);
    KSMark* mark = makemark(type, sizeof(T), stroked, filled);
    if (!mark) return nullptr;
    // Constructing T runs its member initializers, which would reset the type, links, clip and
    // records makemark has just filled in. The header is therefore saved and put back. The address
    // stays the same, so the group's links to the mark remain right.
    KSMark header = *mark;
    T* record = new (mark) T;
    static_cast<KSMark&>(*record) = header;
    return record;
}

// ---- groups --------------------------------------------------------------------------

void KSMetaContext::begin(uint8_t force) {
    // At plain ink and full opacity a group would change nothing, so the begin is only counted.
    // INK_BLEND_SRC_OVER qualifies because at full opacity it needs no layer here. Ink or opacity
    // changed inside such a counted pair stays changed after its end.
    if (!force && opacity == 255 && (function == INK_SRC_COPY || function == INK_BLEND_SRC_OVER)) {
        f_state_stack->nesting++;
        return;
    }
    KSMetaState* state = new (std::nothrow) KSMetaState;
    // Made before the new level is pushed, so that the group mark lands in the enclosing group
    // rather than in itself.
    KSGroupMark* group = state ? make<KSGroupMark>(MARK_GROUP, false, false) : nullptr;
    if (!group) {
        delete state;
        // A begin that could not get its group is counted like a plain one, so the matching end
        // does not close the level outside it.
        if (f_state_stack) f_state_stack->nesting++;
        return;
    }
    group->opacity = opacity;
    group->function = function;
    state->previous = f_state_stack;
    state->group = group;
    state->function = function;
    state->opacity = opacity;
    f_state_stack = state;
    // The group mark now carries the ink and opacity; leaving them in force would apply them a
    // second time to a drawimage or begin inside.
    function = INK_SRC_COPY;
    opacity = 255;
    if (!rootgroup) rootgroup = group;
}

void KSMetaContext::end() {
    KS_CHECK(f_state_stack != nullptr, "f_state_stack != NULL");
    // Counted begins are undone first, as they were opened after the group of this level.
    if (f_state_stack->nesting > 0) {
        f_state_stack->nesting--;
        return;
    }
    KSMetaState* state = f_state_stack;
    f_state_stack = state->previous;
    // Popping the last level restores nothing, as there is no outer drawing to return to. The clip
    // is not part of a level: a caller that changes it around a begin has to put it back, as
    // drawimage does.
    if (f_state_stack) {
        function = state->function;
        opacity = state->opacity;
    }
    delete state;
}

uint32_t KSMetaContext::gettype() const { return CONTEXT_PRINTER; }

// ---- state ------------------------------------------------------------------------------

void KSMetaContext::setclip(const KSRectangle& r) { clip = r; }
const KSRectangle& KSMetaContext::getclip() const { return clip; }

// Goes back to the clip the open group was begun with, not to the full bounds. setclip does not
// cut to that clip either; playmark intersects the two later.
void KSMetaContext::clearclip() {
    if (f_state_stack && f_state_stack->group)
        clip = f_state_stack->group->clip;
    else
        clip = bounds;
}

void KSMetaContext::setorigin(int16_t, int16_t) { KS_CHECK(false, "false"); }
void KSMetaContext::reserved() { KS_CHECK(false, "false"); }
void KSMetaContext::setquality(uint8_t) {}
// Marks take no copy of the ink, so a change touches nothing recorded so far. It decides what the
// next begin, drawimage or drawscaledimage does.
void KSMetaContext::setfunction(uint8_t ink) { function = ink; }
uint8_t KSMetaContext::getfunction() const { return function; }
void KSMetaContext::setopacity(uint8_t value) { opacity = value; }
uint8_t KSMetaContext::getopacity() const { return opacity; }
// Only the handle is kept; the name, size and style are not recorded.
void KSMetaContext::setfont(const char*, uint16_t, uint16_t, KSFont* handle) { font = handle; }

// Also sets the colour of strokes, since a stroked mark takes its colour from the fill record.
void KSMetaContext::setforeground(const KSColor& color) {
    if (fill && samergb(fill->color, color)) return;
    bool shared = fillshared;
    if (!preparefill(fill, shared, getblack())) return;
    fillshared = shared;
    fill->color = color;
}

void KSMetaContext::setbackground(const KSColor& color) {
    if (background && samergb(background->color, color)) return;
    bool shared = backgroundshared;
    if (!preparefill(background, shared, getwhite())) return;
    backgroundshared = shared;
    background->color = color;
}

void KSMetaContext::setdashes(uint16_t, const uint8_t*, uint16_t) {}

void KSMetaContext::setfillstyle(uint16_t style, KSPixmap pattern, int16_t x, int16_t y) {
    // Patterns are compared by handle, so a pixmap whose contents changed still counts as the same
    // pattern.
    if (fill && fill->style == style && fill->pattern == pattern && fill->x == x && fill->y == y) return;
    bool shared = fillshared;
    if (!preparefill(fill, shared, getblack())) return;
    fillshared = shared;
    fill->style = style;
    fill->pattern = pattern;
    fill->x = x;
    fill->y = y;
}

void KSMetaContext::getfillstyle(uint16_t& style, KSPixmap& pattern, int16_t& x, int16_t& y) const {
    // Without a record these are the values a new KSMetaFill would start with, so reading the
    // style creates nothing.
    if (!fill) {
        style = FILL_SOLID;
        pattern = nullptr;
        x = y = 0;
        return;
    }
    style = fill->style;
    pattern = fill->pattern;
    x = fill->x;
    y = fill->y;
}

void KSMetaContext::setlineatts(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) {
    if (stroke && stroke->width == width && stroke->style == style && stroke->cap == cap && stroke->join == join)
        return;
    if (!preparestroke()) return;
    stroke->width = width;
    stroke->style = style;
    stroke->cap = cap;
    stroke->join = join;
}

// ---- shapes ---------------------------------------------------------------------------

void KSMetaContext::drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    auto* mark = make<KSLineMark>(MARK_LINE, true, false);
    if (!mark) return;
    mark->x1 = x1;
    mark->y1 = y1;
    mark->x2 = x2;
    mark->y2 = y2;
}

namespace {
// Copies a caller's array into the arena, so the caller may reuse it as soon as the drawing call
// returns. Null, an empty array and a failed allocation all give null.
template <typename T> T* copyinto(KSMetaContext& context, const T* from, size_t count) {
    if (!from || count == 0) return nullptr;
    void* block = context.alloc(sizeof(T) * count);
    if (!block) return nullptr;
    std::memcpy(block, from, sizeof(T) * count);
    return static_cast<T*>(block);
}
}  // namespace

void KSMetaContext::drawlines(const KSPoint* points, uint16_t count) {
    auto* mark = make<KSPolygonMark>(MARK_POLYGON, true, false);
    if (!mark) return;
    mark->points = copyinto(*this, points, count);
    // The mark is already in its group when the copy fails, so the count has to drop to 0 with it;
    // playmark skips such a mark.
    mark->count = mark->points ? count : 0;
}

void KSMetaContext::drawsegments(const KSSegment* segments, uint16_t count) {
    if (!segments) return;
    // Each segment becomes a mark of its own, but they all point at the same stroke and fill
    // records.
    for (uint16_t i = 0; i < count; i++) drawline(segments[i].x1, segments[i].y1, segments[i].x2, segments[i].y2);
}

void KSMetaContext::drawtext(int16_t x, int16_t y, const char* text, uint16_t length, KSFont* given,
                             uint8_t image) {
    auto* mark = make<KSTextMark>(MARK_TEXT, false, true);
    if (!mark) return;
    // Text drawn before any setfont still has the font it was drawn in.
    mark->font = font ? font : given;
    // makemark may have set a background for a stippled fill. For text, playmark reads a
    // background as the image flag, so it must be cleared before the flag is considered.
    mark->background = nullptr;
    if (image && background) {
        mark->background = background;
        backgroundshared = 1;
    }
    mark->x = x;
    mark->y = y;
    // Exactly length bytes are copied, with no terminator added, so readers must go by the length.
    mark->text = copyinto(*this, text, length);
    mark->length = mark->text ? length : 0;
}

void KSMetaContext::drawrect(const KSRectangle& r) {
    if (auto* mark = make<KSRectangleMark>(MARK_RECTANGLE, true, false)) mark->rect = r;
}

void KSMetaContext::fillrect(const KSRectangle& r) {
    if (auto* mark = make<KSRectangleMark>(MARK_RECTANGLE, false, true)) mark->rect = r;
}

void KSMetaContext::fillrects(const KSRectangle* rects, uint16_t count) {
    if (!rects) return;
    for (uint16_t i = 0; i < count; i++) fillrect(rects[i]);
}

void KSMetaContext::fillpolygon(const KSPoint* points, uint16_t count) {
    auto* mark = make<KSPolygonMark>(MARK_POLYGON, false, true);
    if (!mark) return;
    mark->points = copyinto(*this, points, count);
    mark->count = mark->points ? count : 0;
}

void KSMetaContext::drawroundrect(const KSRectangle& r, uint16_t radius) {
    auto* mark = make<KSRoundRectangleMark>(MARK_ROUND_RECTANGLE, true, false);
    if (!mark) return;
    mark->rect = r;
    mark->radius = radius;
}

void KSMetaContext::fillroundrect(const KSRectangle& r, uint16_t radius) {
    auto* mark = make<KSRoundRectangleMark>(MARK_ROUND_RECTANGLE, false, true);
    if (!mark) return;
    mark->rect = r;
    mark->radius = radius;
}

namespace {
// Accepts the null of a failed make, so the three arc methods can pass the result straight in.
void setarc(KSArcMark* mark, const KSRectangle& bounds, uint16_t start, uint16_t angle, uint8_t segment) {
    if (!mark) return;
    mark->bounds = bounds;
    mark->start = start;
    mark->angle = angle;
    mark->segment = segment;
}
}  // namespace

void KSMetaContext::drawarc(const KSRectangle& r, uint16_t start, uint16_t angle) {
    setarc(make<KSArcMark>(MARK_ARC, true, false), r, start, angle, 0);
}

void KSMetaContext::drawsegment(const KSRectangle& r, uint16_t start, uint16_t angle) {
    setarc(make<KSArcMark>(MARK_ARC, true, false), r, start, angle, 1);
}

void KSMetaContext::fillarc(const KSRectangle& r, uint16_t start, uint16_t angle) {
    // The segment value does not matter to playback here: without a stroke, playmark chooses
    // fillarc before it looks at it.
    setarc(make<KSArcMark>(MARK_ARC, false, true), r, start, angle, 1);
}

void KSMetaContext::drawpath(KSPath*) { KS_CHECK(false, "false"); }
void KSMetaContext::fillpath(KSPath*) { KS_CHECK(false, "false"); }

// ---- pictures, images and pixels -----------------------------------------------------

void KSMetaContext::drawpict(const uint8_t* data, uint32_t length, const KSRectangle& frame,
                             const KSRectangle& pictclip) {
    auto* mark = make<KSPictureMark>(MARK_PICTURE, false, false);
    if (!mark) return;
    mark->data = data;
    mark->length = data ? length : 0;
    // KSPictureMark has a clip member that hides the one in the header. This sets the picture's
    // own clip; the context clip stored by makemark stays untouched.
    mark->clip = pictclip;
    mark->frame = frame;
}

void KSMetaContext::draweps(double, double, double, double, double, int16_t, int16_t, const char*, const char*,
                            uint32_t, uint32_t, uint32_t, const char*, uint16_t, uint16_t, const KSRectangle&) {}

// The group takes over the ink and opacity, and the image inside is recorded as a plain copy.
// INK_BLEND_SRC_OVER gets a group here even at full opacity, unlike in begin.
void KSMetaContext::drawimage(const KSBitmap* mask, const KSBitmap* alpha, KSPixmap maskpixmap, KSPixmap image,
                              int16_t sx, int16_t sy, uint16_t w, uint16_t h, int16_t dx, int16_t dy) {
    // An image with a mask, or drawn with an ink or opacity, gets a group of
    // its own clipped to where it lands.
    bool grouped = mask || alpha || maskpixmap || function != INK_SRC_COPY || opacity != 255;
    KSRectangle saved = clip;
    if (grouped) {
        // Has to come before begin, which stores the current clip in the group mark. With a clip
        // of x 0, y 0, 40 by 100, a 20 by 10 image at 30, 40 gives a group at 30, 40 of 10 by 10.
        clip = ksintersectrect(makerect(dx, dy, w, h), clip);
        begin(true);
    }
    if (auto* mark = make<KSImageMark>(MARK_IMAGE, false, false)) {
        mark->image = image;
        mark->maskpixmap = maskpixmap;
        mark->mask = mask;
        mark->alpha = alpha;
        mark->source = makerect(sx, sy, w, h);
        mark->destination = makerect(dx, dy, w, h);
    }
    if (grouped) {
        end();
        clip = saved;
    }
}

void KSMetaContext::drawscaledimage(KSPixmap unscaled, KSPixmap displayed, int16_t sx, int16_t sy, uint16_t w,
                                    uint16_t h, int16_t dx, int16_t dy, uint16_t scaledwidth,
                                    uint16_t scaledheight, uint16_t unscaledwidth, uint16_t unscaledheight) {
    bool toplevel = f_state_stack && f_state_stack->group == rootgroup;
    // Inside a group, with an ink or opacity, or without a full image, the already scaled pixmap
    // is recorded instead, at display resolution.
    if (function != INK_SRC_COPY || opacity != 255 || !toplevel || !unscaled) {
        drawimage(nullptr, nullptr, nullptr, displayed, sx, sy, w, h, dx, dy);
        return;
    }
    // The page scales the full image itself, which keeps its resolution.
    KSRectangle saved = clip;
    // The clip shows the requested part while the destination covers the whole scaled image. Take
    // sx 10, sy 0, a part 50 by 40 at 100, 20, scaled size 200 by 80 and full size 800 by 320: the
    // clip is 50 by 40 at 100, 20, the source all 800 by 320, and the destination 200 by 80 at 90,
    // 20, so column 10 lands at x 100.
    clip = ksintersectrect(makerect(dx, dy, w, h), clip);
    if (auto* mark = make<KSImageMark>(MARK_IMAGE, false, false)) {
        mark->image = unscaled;
        mark->displayed = displayed;
        mark->source = makerect(0, 0, unscaledwidth, unscaledheight);
        mark->destination = makerect(int32_t(dx) - sx, int32_t(dy) - sy, scaledwidth, scaledheight);
    }
    clip = saved;
}

// Text is laid out for printing as it is on the screen.
uint32_t KSMetaContext::textwidth(KSFont* f, const char* text, uint16_t length) {
    if (!KSscreen) return kstextwidth(f, text, length);
    int32_t w = KSscreen->textwidth(f, text, length, false);
    // A negative width would turn into a huge unsigned one, so it is reported as 0.
    return w > 0 ? uint32_t(w) : 0;
}

void KSMetaContext::applywindowshape(const KSWindowShape&, uint32_t, uint32_t) { KS_CHECK(false, "false"); }

void KSMetaContext::drawtheme(uint32_t kind, const uint8_t* record) {
    // Forced, so that the theme mark has a group holding the current ink and opacity even when
    // both are plain.
    begin(true);
    if (auto* mark = make<KSThemeMark>(MARK_THEME, false, false)) {
        mark->kind = kind;
        // Reads the full 40 bytes of the record, so a caller must supply that many. With null the
        // bytes stay zero.
        if (record) std::memcpy(mark->record, record, sizeof mark->record);
    }
    end();
}

void KSMetaContext::copyarea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                             uint16_t h) {
    // Only the pixmap handle is recorded, so the pixels are read at playback, not at this call.
    drawimage(nullptr, nullptr, nullptr, src, sx, sy, w, h, dx, dy);
}

void KSMetaContext::combinearea(KSPixmap, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t) {}

KSBitmap* KSMetaContext::lockbitmap() {
    KS_CHECK(false, "false");
    return nullptr;
}
void KSMetaContext::unlockbitmap(KSBitmap*) { KS_CHECK(false, "false"); }
KSRegion KSMetaContext::getopaqueregion() {
    KS_CHECK(false, "false");
    return nullptr;
}
void KSMetaContext::clear() { KS_CHECK(false, "false"); }

uint16_t KSMetaContext::getdepth() const { return KSprintercolors.depth; }
const KSColor& KSMetaContext::getblack() const { return KSprintercolors.black; }
const KSColor& KSMetaContext::getwhite() const { return KSprintercolors.white; }
const KSColor& KSMetaContext::getgray() const { return KSprintercolors.gray; }
const KSColor& KSMetaContext::getlightgray() const { return KSprintercolors.lightgray; }

// ---- playback ------------------------------------------------------------------------------

// The root group is plain copy at full opacity: its marks go straight onto
// the target, as they were drawn, rather than through a layer of their own
// that would change what the inks of the groups inside combine with.
void KSMetaContext::render(KSContext& target) const {
    // No root group means nothing was recorded. The recording is not changed by playing it, so it
    // can be played again.
    if (!rootgroup) return;
    for (const KSMark* mark = rootgroup->first; mark; mark = mark->next) playmark(target, mark, rootgroup->clip);
}

void KSMetaContext::playmark(KSContext& target, const KSMark* mark, const KSRectangle& within) {
    // Each level passes its own intersection down, so a mark is cut by the clips of all the groups
    // around it. An empty result skips a group together with its children, before any begin
    // reaches the target.
    KSRectangle r = ksintersectrect(mark->clip, within);
    if (r.isempty()) return;
    if (mark->type == MARK_GROUP) {
        auto* group = static_cast<const KSGroupMark*>(mark);
        // The marks after the group draw with the ink and opacity they were
        // drawn with, not the group's.
        uint8_t ink = target.getfunction(), alpha = target.getopacity();
        // These go before the target's begin because a begin takes the ink and opacity in force at
        // that moment, as KSMetaContext::begin does.
        target.setopacity(group->opacity);
        target.setfunction(group->function);
        target.setclip(r);
        target.begin(true);
        // The children are recorded as plain copies, so the group's values must not be applied to
        // them again inside the layer.
        target.setopacity(255);
        target.setfunction(INK_SRC_COPY);
        for (const KSMark* child = group->first; child; child = child->next) playmark(target, child, r);
        target.end();
        target.setfunction(ink);
        target.setopacity(alpha);
        return;
    }
    if (mark->stroke)
        target.setlineatts(mark->stroke->width, mark->stroke->style, mark->stroke->cap, mark->stroke->join);
    // The fill is set for stroked marks as well, as it holds their colour. Attributes a mark lacks
    // keep whatever the target had before.
    if (mark->fill) {
        target.setforeground(mark->fill->color);
        target.setfillstyle(mark->fill->style, mark->fill->pattern, mark->fill->x, mark->fill->y);
    }
    if (mark->background) target.setbackground(mark->background->color);
    // Set for every mark, because neither an earlier mark nor a group played here puts the
    // previous clip back.
    target.setclip(r);
    // Each cast relies on make having been given the type constant that goes with its record type.
    // A new mark type needs a case here, or it plays back as nothing.
    switch (mark->type) {
    case MARK_LINE: {
        auto* m = static_cast<const KSLineMark*>(mark);
        target.drawline(m->x1, m->y1, m->x2, m->y2);
        break;
    }
    case MARK_POLYGON: {
        auto* m = static_cast<const KSPolygonMark*>(mark);
        if (!m->points || m->count == 0) break;
        if (m->stroke)
            target.drawlines(m->points, m->count);
        else
            target.fillpolygon(m->points, m->count);
        break;
    }
    case MARK_TEXT: {
        auto* m = static_cast<const KSTextMark*>(mark);
        if (!m->font || !m->text || m->length == 0) break;
        // Needed besides the font argument: a target that prefers its own font, as
        // KSMetaContext::drawtext does, would otherwise use the one left by an earlier text mark.
        target.setfont(nullptr, 0, 0, m->font);
        target.drawtext(m->x, m->y, m->text, m->length, m->font, m->background != nullptr);
        break;
    }
    case MARK_RECTANGLE: {
        auto* m = static_cast<const KSRectangleMark*>(mark);
        if (m->stroke)
            target.drawrect(m->rect);
        else
            target.fillrect(m->rect);
        break;
    }
    case MARK_ROUND_RECTANGLE: {
        auto* m = static_cast<const KSRoundRectangleMark*>(mark);
        if (m->stroke)
            target.drawroundrect(m->rect, m->radius);
        else
            target.fillroundrect(m->rect, m->radius);
        break;
    }
    case MARK_ARC: {
        auto* m = static_cast<const KSArcMark*>(mark);
        if (!m->stroke)
            target.fillarc(m->bounds, m->start, m->angle);
        else if (m->segment)
            target.drawsegment(m->bounds, m->start, m->angle);
        else
            target.drawarc(m->bounds, m->start, m->angle);
        break;
    }
    case MARK_IMAGE: {
        auto* m = static_cast<const KSImageMark*>(mark);
        const KSRectangle& s = m->source;
        const KSRectangle& d = m->destination;
        // Only drawscaledimage sets displayed. When source and destination are the same size no
        // scaling is needed, and the plain drawimage below serves.
        if (m->displayed && (s.width != d.width || s.height != d.height)) {
            // Recorded at full resolution: a context that draws pixels
            // takes the image as it was scaled for display.
            target.drawscaledimage(m->image, m->displayed, 0, 0, d.width, d.height, d.x, d.y, d.width, d.height,
                                   s.width, s.height);
            break;
        }
        target.drawimage(m->mask, m->alpha, m->maskpixmap, m->image, s.x, s.y, s.width, s.height, d.x, d.y);
        break;
    }
    case MARK_PICTURE: {
        auto* m = static_cast<const KSPictureMark*>(mark);
        // This is the picture's own clip; the header's clip has already gone into the target
        // through setclip.
        if (m->data) target.drawpict(m->data, m->length, m->frame, m->clip);
        break;
    }
    case MARK_THEME: {
        auto* m = static_cast<const KSThemeMark*>(mark);
        target.drawtheme(m->kind, m->record);
        break;
    }
    default:
        break;
    }
}
