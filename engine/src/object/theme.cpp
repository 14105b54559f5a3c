/*
 * Gives the neutral answers a theme falls back on, and begins and ends a theme's life: ksloadtheme
 * makes one through the hook, and ksfreetheme unloads it before deleting it.
 */
#include "theme.h"

#include "context.h"
#include "colors.h"
#include "object.h"

KSTheme* KStheme = nullptr;
KSTheme* (*KSnewthemehook)() = nullptr;

void KSTheme::getwidgetrect(const KSWidgetInfo&, uint32_t rectkind, const KSRectangle& rect, KSRectangle& result) {
    result = rect;
    if (rectkind == WIDGET_RECT_PART) result.width = result.height = 0;
}

uint32_t KSTheme::drawwidget(KSContext&, const KSWidgetInfo&, const KSRectangle&) { return 0; }

uint32_t KSTheme::hittestwidget(const KSWidgetInfo&, int16_t, int16_t, const KSRectangle&) { return 0; }

void KSTheme::drawborder(KSContext& dc, const KSWidgetInfo& widget, const KSRectangle& rect, uint16_t width) {
    if (widget.datakind == WIDGET_DATA_OBJECT && widget.data) {
        ksdrawborder(*static_cast<const KSObject*>(widget.data), dc, rect, int16_t(width));
        return;
    }
    KSRectangle r = rect;
    // Nested frames build up the thickness from the outside in; the loop stops early when the
    // rectangle runs out, and a width of 0 draws nothing.
    for (uint16_t i = 0; i < width && !r.isempty(); i++) {
        dc.drawrect(r);
        r = ksreducerect(r, 1);
    }
}

KSTheme* ksloadtheme() {
    if (!KSnewthemehook) return nullptr;
    KSTheme* theme = KSnewthemehook();
    // A failed load is followed by the delete alone, with no unload.
    if (theme && !theme->load()) {
        delete theme;
        theme = nullptr;
    }
    return theme;
}

void ksfreetheme(KSTheme* theme) {
    if (!theme) return;
    theme->unload();
    delete theme;
}
