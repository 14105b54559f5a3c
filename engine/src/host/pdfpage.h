// Pages of a PDF document drawn with cairo, and pictures recorded now and
// drawn onto pages later. Sizes and positions are in points (1/72 inch),
// (0, 0) the top-left corner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

// The cairo face that draws the glyphs of a font file's face (its index in
// the file), emboldened or slanted by hand when asked. It has a FreeType
// face of its own, so the font list's faces keep their sizes; made once and
// kept for the life of the process. Null when the file cannot be opened.
cairo_font_face_t* kspdffontface(const std::string& file, int32_t index, bool embolden, bool oblique);

// A picture of width x height points, recorded now and drawn onto pages
// later (a cairo recording surface).
class KSPdfPicture {
public:
    KSPdfPicture(double width, double height);
    ~KSPdfPicture();
    KSPdfPicture(const KSPdfPicture&) = delete;
    KSPdfPicture& operator=(const KSPdfPicture&) = delete;
    bool ok() const;
    cairo_t* cairo();  // draws into the picture, (0,0) its top-left
    double getwidth() const { return width; }
    double getheight() const { return height; }
    cairo_surface_t* surface() const { return recording; }

private:
    double width;
    double height;
    cairo_surface_t* recording = nullptr;
    cairo_t* cr = nullptr;
};

class KSPdfDocument {
public:
    using Writer = std::function<bool(const unsigned char* data, size_t length)>;
    // Pages of pagewidth x pageheight points; the title (UTF-8) goes into
    // the document's metadata.
    KSPdfDocument(Writer writer, double pagewidth, double pageheight, const std::string& title);
    // Without finish, the rest of the document is not written.
    ~KSPdfDocument();
    KSPdfDocument(const KSPdfDocument&) = delete;
    KSPdfDocument& operator=(const KSPdfDocument&) = delete;
    bool ok() const;
    // Draws the picture scaled into the rectangle, in page points.
    void drawpicture(KSPdfPicture& picture, double left, double top, double right, double bottom);
    // A black frame of one point inside the rectangle (the card border).
    void framerect(double left, double top, double right, double bottom);
    bool newpage();  // ends this page and starts the next
    bool finish();   // ends the last page and the document; false when writing failed

private:
    Writer writer;
    bool failed = false;  // the writer refused data
    bool finished = false;
    double pagewidth;
    double pageheight;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    friend struct KSPdfWriterAccess;
};
