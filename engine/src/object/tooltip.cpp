/*
 * Shows a single tip window, driven by timed messages it sends to itself. settip keeps a copy of
 * the text, mousemove keeps the pointer's position and the owner, and both can queue the message
 * that timer turns into opentip. opentip in turn queues the message that closes the tip.
 * CS_OPENING stays set after a tip has shown, so further pointer moves do not reopen it until
 * settip accepts a change.
 */
#include "object/tooltip.h"

#include <algorithm>

#include "object/card.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/dispatch.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/templates.h"
#include "script/keywordids.h"

KSTooltip* KStooltip = nullptr;

namespace {

// timer recognises this by its address, not its characters: an equal string stored elsewhere would
// close the tip.
constexpr const char* OPEN_TIP = "internal";
constexpr const char* CLOSE_TIP = "internal2";
constexpr const char* TIP_FONT = "Geneva";
constexpr uint16_t TIP_SIZE = 9;
constexpr uint16_t TIP_STYLE = 85;  // plain
constexpr const char* TIP_BACKGROUND = "255,255,207";
// Room around the text: beside it and above and below it.
constexpr int32_t TIP_HMARGIN = 8;
constexpr int32_t TIP_VMARGIN = 3;
// Half of TIP_HMARGIN, so the text has 4 pixels on either side.
constexpr int32_t TIP_TEXT_X = 4;    // the text's left edge in the tip
constexpr int32_t TIP_TEXT_TOP = 1;  // the room above the text's ascent
constexpr uint16_t TIP_ANCHOR = 16;  // the pointer's rectangle the tip is placed by

}  // namespace

KSTooltip::KSTooltip() {
    setname(KSString("Tool Tip"));
    state |= CS_NO_MESSAGES;
    KSCard* card = KStemplatecard ? new KSCard(*KStemplatecard) : new KSCard();
    card->setid(0);
    addcard(card);
    card->setstate(true, CS_NO_MESSAGES);
}

KSTooltip::~KSTooltip() {
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
}

void KSTooltip::settip(const std::string* text) {
    // The address alone does not settle it: the text may have been edited in place, so its
    // characters are compared with the copy too.
    if (text == tipsource && (text ? tip && *tip == *text : !tip)) return;
    tipsource = text;
    if (text) tip = *text;
    else tip.reset();
    state &= ~CS_OPENING;
    // A tip already showing is replaced at once, without the delay.
    if (getmode() != 0 && !(state & CS_CLOSING)) {
        closetip();
        if (tip) opentip();
        return;
    }
    if (!KSscreen) return;
    if (tip && KStooltipdelay != 0) KSscreen->addmessage(this, OPEN_TIP, KStooltipdelay);
    else if (!tip) KSscreen->cancelmessage(this, nullptr);
}

void KSTooltip::mousemove(int16_t px, int16_t py, KSObject* o) {
    // Each move drops the pending message and queues it afresh, so the full delay, or a shown
    // tip's full 5000 ms, counts from the last move.
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
    x = px;
    y = py;
    owner = o;
    if (!tip || !KSscreen) return;
    if (getmode() != 0) KSscreen->addmessage(this, CLOSE_TIP, KStooltiptime);
    else if (!(state & CS_OPENING) && KStooltipdelay != 0) KSscreen->addmessage(this, OPEN_TIP, KStooltipdelay);
}

void KSTooltip::cleartarget(KSObject* o) {
    if (owner == o) owner = nullptr;
}

void KSTooltip::closetip() {
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
    if (getmode() != 0) close();
}

void KSTooltip::opentip() {
    if (!tip || !owner) return;
    KSStack* os = owner->getstack();
    // The owner's stack must have the focus, except that a palette is excused.
    if (!os || (os->getmode() != WM_PALETTE && !os->getstate(CS_FOCUSED))) return;
    setparent(KSdispatcher);
    setsizelimits(1, 1, 65535, 65535);
    setsprop(P_SECOND_COLOR, KSString(TIP_BACKGROUND));
    if (!font && KSobjecthooks.loadfont) font = KSobjecthooks.loadfont(TIP_FONT, TIP_SIZE, TIP_STYLE);
    // Text 60 wide with ascent 9 and descent 2 gives a tip of 68 by 14; with no font it stays 8 by
    // 3.
    int32_t width = TIP_HMARGIN, height = TIP_VMARGIN;
    if (font) {
        width += int32_t(kstextwidth(font, tip->data(), uint32_t(tip->size())));
        height += int32_t(font->ascent) + int32_t(font->descent);
    }
    KSRectangle r = getrect();
    r.width = uint16_t(std::min<int32_t>(width, 65535));
    r.height = uint16_t(std::min<int32_t>(height, 65535));
    rect = r;
    openrect(KSRectangle{x, y, TIP_ANCHOR, TIP_ANCHOR}, WM_TOOLTIP, nullptr, 0, 0);
    if (KSscreen) KSscreen->addmessage(this, CLOSE_TIP, KStooltiptime);
    state |= CS_OPENING;
}

void KSTooltip::drawcontent(KSContext* dc, KSRectangle&) {
    KSRectangle whole{0, 0, rect.width, rect.height};
    kssetforeground(*this, *dc, CR_BACKGROUND, false, false);
    dc->fillrect(whole);
    kssetforeground(*this, *dc, CR_FOREGROUND, false, false);
    if (tip && font) {
        uint16_t length = uint16_t(std::min<size_t>(tip->size(), 65535));
        dc->drawtext(int16_t(TIP_TEXT_X), int16_t(TIP_TEXT_TOP + font->ascent), tip->data(), length, font, 0);
    }
    // The border comes last, so neither the background nor long text covers it.
    dc->drawrect(whole);
}

void KSTooltip::timer(const char* message, KSParameter*) {
    if (message == OPEN_TIP) opentip();
    else closetip();
}

void kstooltipopen() {
    if (!KStooltip) KStooltip = new KSTooltip();
}

void kstooltipclose() {
    // Gone from the engine before it is destroyed: its own objects forget
    // themselves from it as they go.
    KSTooltip* t = KStooltip;
    KStooltip = nullptr;
    delete t;
}
