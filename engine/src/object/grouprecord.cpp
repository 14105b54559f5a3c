// The group record: the common object part, the label, margins and fixed
// content rectangle when present, the property sets, the scrollbars and
// every child's record, and the end tag.
#include <cstring>
#include <vector>

#include "controlclasses.h"
#include "group.h"
#include "object/recordtags.h"
#include "stream.h"

namespace {


// Writes a group to a stream and reads it back as one tagged record, the optional parts of which
// depend on flags. KSGroup::save and KSGroup::load handle the parts in the same order, so a change
// to one needs the same change in the other. Scrollbars and children are whole records inside the
// group's own, each handed on to kssavecontrol or ksloadcontrol. The functions here are handed
// over by ksregistergroupclass, which also sets the resize hook.
KSControl* makegroup() { return new KSGroup(); }

// The parent is set before reading starts, so the owners can be reached during the load. If
// reading fails, the partly read group is deleted, status keeps the reason and the caller gets
// null.
KSControl* loadgroup(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* g = new KSGroup();
    g->setparent(&parent);
    status = g->load(s, version);
    if (status != IO_NORMAL) {
        delete g;
        return nullptr;
    }
    return g;
}

bool resizegroup(KSObject* group, bool moving) {
    auto* g = dynamic_cast<KSGroup*>(group);
    return g && g->computeminrect(moving);
}

} // namespace

KSIOStatus KSGroup::save(KSStream& s) {
    // Load goes by this flag to decide whether a label follows, so it is matched to the label
    // before anything is written.
    setflag(label.has_value(), F_GROUP_LABEL);
    TRY(KSIO::write_uint1(TAG_GROUP, s));
    TRY(KSControl::save(s));
    if (getflag(F_GROUP_LABEL)) TRY(KSIO::write_counted(label->data(), uint32_t(label->size()), s, false, 2));
    if (getflag(F_GROUP_MARGINS)) {
        TRY(KSIO::write_int2(int16_t(leftmargin), s));
        TRY(KSIO::write_int2(int16_t(rightmargin), s));
        TRY(KSIO::write_int2(int16_t(topmargin), s));
        TRY(KSIO::write_int2(int16_t(bottommargin), s));
    }
    if (getflag(F_BOUNDING_RECT)) {
        // Adding the scroll offset stores the unscrolled corner: an x of -30 with a scrollx of 50
        // is written as 20.
        TRY(KSIO::write_int2(int16_t(minrect.x + int32_t(scrollx)), s));
        TRY(KSIO::write_int2(int16_t(minrect.y + int32_t(scrolly)), s));
        TRY(KSIO::write_uint2(minrect.width, s));
        TRY(KSIO::write_uint2(minrect.height, s));
    }
    TRY(savepropsets(s));
    if (vscrollbar) TRY(kssavecontrol(*vscrollbar, s));
    if (hscrollbar) TRY(kssavecontrol(*hscrollbar, s));
    // The children are written where they stand unscrolled.
    int32_t sx = int32_t(scrollx), sy = int32_t(scrolly);
    // Nothing may return between the two shifts. A failed write waits in st until the children are
    // back in their scrolled places.
    shiftchildren(sx, sy);
    KSIOStatus st = IO_NORMAL;
    if (KSControl* head = controls) {
        KSControl* c = head;
        do {
            st = kssavecontrol(*c, s);
            c = c->nextof<KSControl>();
        } while (st == IO_NORMAL && c != head);
    }
    shiftchildren(-sx, -sy);
    TRY(st);
    return KSIO::write_uint1(TAG_GROUP_END, s);
}

KSIOStatus KSGroup::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    if (getflag(F_GROUP_LABEL)) {
        std::string text;
        bool present;
        TRY(KSIO::read_counted(text, present, s, false, 2));
        if (present) label = std::move(text);
        else setflag(false, F_GROUP_LABEL);
    }
    if (getflag(F_GROUP_MARGINS)) {
        int16_t m[4];
        for (int16_t& v : m)
            TRY(KSIO::read_int2(v, s));
        leftmargin = uint16_t(m[0]);
        rightmargin = uint16_t(m[1]);
        topmargin = uint16_t(m[2]);
        bottommargin = uint16_t(m[3]);
        if (leftmargin == KSdefaultmargins && rightmargin == KSdefaultmargins && topmargin == KSdefaultmargins &&
            bottommargin == KSdefaultmargins)
            setflag(false, F_GROUP_MARGINS);
    }
    if (getflag(F_BOUNDING_RECT)) {
        TRY(KSIO::read_int2(minrect.x, s));
        TRY(KSIO::read_int2(minrect.y, s));
        TRY(KSIO::read_uint2(minrect.width, s));
        TRY(KSIO::read_uint2(minrect.height, s));
    }
    TRY(loadpropsets(s));
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag == TAG_GROUP_END) break;
        // A tag that starts no child also ends the group. Stepping back one byte leaves that tag
        // for the caller to read.
        if (!ksgroupchildtag(tag)) return s.seekcur(-1);
        KSRecordNesting nesting;
        if (nesting.toodeep()) return IO_ERROR;
        KSIOStatus st = IO_ERROR;
        KSControl* c = ksloadcontrol(tag, *this, s, version, st);
        if (!c) return st == IO_NORMAL ? IO_ERROR : st;
        c->setparent(this);
        // Both bars share one tag, so the flags and the order tell them apart: with both flags set
        // the first is vertical and the second horizontal, as save writes them. A further one
        // joins the children.
        if (tag == TAG_SCROLLBAR && getflag(F_VSCROLLBAR) && !vscrollbar) {
            vscrollbar = c;
            scrollbarwidth = c->getrect().width;
        } else if (tag == TAG_SCROLLBAR && getflag(F_HSCROLLBAR) && !hscrollbar) {
            hscrollbar = c;
        } else {
            c->appendto(controls);
        }
    }
    if (std::strcmp(version, "1.0") == 0 && controls) {
        // The oldest files drew every group with a border and opaque; a
        // group that fits its children exactly had neither.
        KSRectangle content{};
        bool first = true;
        KSControl* c = controls;
        do {
            if (c->getflag(F_VISIBLE)) {
                // The first visible child replaces the empty rectangle instead of being joined to
                // it; hidden children do not count.
                content = first ? c->getrect() : ksunionrect(content, c->getrect());
                first = false;
            }
            c = c->nextof<KSControl>();
        } while (c != controls);
        if (content == rect) setflag(false, F_SHOW_BORDER | F_OPAQUE);
    }
    return IO_NORMAL;
}

void ksregistergroupclass() {
    ksregistercontrolclass(OT_GROUP, TAG_GROUP, makegroup, loadgroup);
    KSobjecthooks.resizegroup = resizegroup;
}
