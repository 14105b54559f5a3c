/*
 * Records drawing in a KSPdfPicture and replays it, scaled, into a rectangle of the current page
 * of a KSPdfDocument, whose PDF bytes go out through the caller's writer. newpage and finish close
 * pages, and finish must come last, as a document destroyed without it drops what it has not yet
 * written. Errors stick: once the writer refuses data or cairo reports an error, ok() is false and
 * later drawing does nothing. kspdffontface stands apart and keeps one cairo face for each
 * combination of its arguments.
 */
#include "host/pdfpage.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// The smallest scale a recorded picture is drawn at as it was recorded;
// below it, through pixels of at most kMaxPixelSide a side.
constexpr double kMinVectorScale = 1.0 / 16;
// At four bytes a pixel this bounds the bitmap at 64 MB.
constexpr double kMaxPixelSide = 4096;

}  // namespace

// The cache owns the returned face, so a caller must not destroy it without taking a reference
// first. Bold and slant belong to the key because they are set on the face itself.
cairo_font_face_t* kspdffontface(const std::string& file, int32_t index, bool embolden, bool oblique) {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    static std::map<std::tuple<std::string, int32_t, bool, bool>, cairo_font_face_t*> faces;
    if (!library || file.empty()) return nullptr;
    auto key = std::make_tuple(file, index, embolden, oblique);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second;
    FT_Face ft = nullptr;
    cairo_font_face_t* face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &ft) == 0) {
        // The cairo face goes on using the FT_Face, so the latter stays open on success. On
        // failure it is closed only after the cairo face is gone.
        face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            FT_Done_Face(ft);
            face = nullptr;
        } else {
            unsigned int synthesize = (embolden ? CAIRO_FT_SYNTHESIZE_BOLD : 0) |
                                      (oblique ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0);
            if (synthesize) cairo_ft_font_face_set_synthesize(face, synthesize);
        }
    }
    // A file that cannot be opened is not tried again.
    faces.emplace(key, face);
    return face;
}

KSPdfPicture::KSPdfPicture(double width, double height) : width(width), height(height) {
    cairo_rectangle_t extents = {0, 0, width, height};
    recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    if (cairo_surface_status(recording) != CAIRO_STATUS_SUCCESS) return;
    cr = cairo_create(recording);
}

KSPdfPicture::~KSPdfPicture() {
    if (cr) cairo_destroy(cr);
    if (recording) cairo_surface_destroy(recording);
}

bool KSPdfPicture::ok() const {
    return recording && cr && cairo_surface_status(recording) == CAIRO_STATUS_SUCCESS &&
           cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

cairo_t* KSPdfPicture::cairo() { return cr; }

// cairo hands the document's bytes to the writer as they are made.
struct KSPdfWriterAccess {
    // Once the writer has refused data it is not called again. The error returned also puts the
    // surface into an error state.
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* document = static_cast<KSPdfDocument*>(closure);
        if (document->failed) return CAIRO_STATUS_WRITE_ERROR;
        if (!document->writer || !document->writer(data, length)) {
            document->failed = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }
};

KSPdfDocument::KSPdfDocument(Writer writer, double pagewidth, double pageheight, const std::string& title)
    : writer(std::move(writer)), pagewidth(pagewidth), pageheight(pageheight) {
    // The surface keeps this as its closure, so the document must stay at its address until the
    // surface is destroyed.
    surface = cairo_pdf_surface_create_for_stream(KSPdfWriterAccess::write, this, pagewidth, pageheight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
    if (!title.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cr = cairo_create(surface);
}

// A document given up before its end writes nothing more: its writer may
// be a spooler that should not print half a job.
KSPdfDocument::~KSPdfDocument() {
    // Must come before the surface is destroyed: that ends the PDF and pushes out the rest, which
    // write refuses once failed is set.
    if (!finished) failed = true;
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
}

bool KSPdfDocument::ok() const {
    return !failed && !finished && surface && cr && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
           cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

void KSPdfDocument::drawpicture(KSPdfPicture& picture, double left, double top, double right, double bottom) {
    if (!ok() || !picture.ok() || picture.getwidth() <= 0 || picture.getheight() <= 0) return;
    if (right <= left || bottom <= top) return;
    double sx = (right - left) / picture.getwidth(), sy = (bottom - top) / picture.getheight();
    // cairo replays a recording scaled down to near its fixed-point
    // resolution into a PDF page wrongly, and aborts on it. A picture
    // shrunk that far shows no detail anyway: it is drawn into pixels at a
    // scale cairo takes, and the pixels are scaled onto the page.
    cairo_surface_t* pixels = nullptr;
    if (sx < kMinVectorScale || sy < kMinVectorScale) {
        // A picture 1000 points wide drawn 10 wide has a scale of 0.01, raised here to 1/16: 62.5,
        // so 63 pixels.
        auto side = [](double length, double scale) {
            return int(std::clamp(std::ceil(length * std::max(scale, kMinVectorScale)), 1.0, kMaxPixelSide));
        };
        int w = side(picture.getwidth(), sx), h = side(picture.getheight(), sy);
        pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* draw = cairo_create(pixels);
        cairo_scale(draw, w / picture.getwidth(), h / picture.getheight());
        cairo_set_source_surface(draw, picture.surface(), 0, 0);
        cairo_paint(draw);
        bool drawn = cairo_status(draw) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(draw);
        cairo_surface_flush(pixels);
        if (!drawn || cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(pixels);
            return;
        }
        // From here the source is the bitmap, so the scale runs from its pixels to the page: 10 /
        // 63 in the example above.
        sx = (right - left) / w;
        sy = (bottom - top) / h;
    }
    cairo_save(cr);
    // The clip is in page points, so it has to be set before the translate and scale.
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_clip(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, pixels ? pixels : picture.surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (pixels) cairo_surface_destroy(pixels);
}

void KSPdfDocument::framerect(double left, double top, double right, double bottom) {
    if (!ok() || right - left < 1 || bottom - top < 1) return;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    // A stroke lies half on each side of its path. From 0 to 100 the path runs from 0.5 to 99.5
    // and the ink fills 0 to 1 and 99 to 100.
    cairo_rectangle(cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

bool KSPdfDocument::newpage() {
    if (!ok()) return false;
    cairo_show_page(cr);
    // A page's size has to be set before anything is drawn on it, hence right after the previous
    // page is shown.
    cairo_pdf_surface_set_size(surface, pagewidth, pageheight);
    return ok();
}

bool KSPdfDocument::finish() {
    if (finished || !surface) return false;
    // Taken before finished is set, since ok() is false from then on. Ending the surface can still
    // write data, so failed and the status are looked at again below.
    bool good = ok();
    if (cr) {
        cairo_show_page(cr);
        cairo_destroy(cr);
        cr = nullptr;
    }
    cairo_surface_finish(surface);
    finished = true;
    return good && !failed && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
}
