// What fields and groups ask of the scroll bars they embed, without knowing
// the scrollbar class: the class fills these in when it registers. Null
// entries: no scrollbar class yet, so an owner shows no scroll bar.
#pragma once

#include <cstdint>

class KSControl;

struct KSScrollbarServices {
    // A new scroll bar for the owner: a copy of the template scrollbar with
    // the owner as its parent, traversalOn off and the owner's threeD and
    // disabled bits. Null without a template.
    KSControl* (*makeembedded)(KSControl* owner) = nullptr;
    // The position of the thumb's leading edge.
    double (*getthumb)(KSControl* bar) = nullptr;
    // The position (not clamped), the visible extent (thumb size and page
    // increment), the line increment and the content extent (the end); no
    // message, no redraw.
    void (*setvalues)(KSControl* bar, double position, double size, double lineinc, double end) = nullptr;
    // A new position without a message; the thumb redraws.
    void (*movethumb)(KSControl* bar, double position) = nullptr;
    // The owner's border width changed: the bar keeps its trough.
    void (*setborderwidth)(KSControl* bar, uint8_t width) = nullptr;
};
extern KSScrollbarServices KSscrollbarservices;
