// The EPS object: a control holding Encapsulated PostScript text with its
// prolog, bounding box, scales, rotation, the offsets of its pages and an
// optional retained preview image. The drawing contexts accept its
// PostScript and draw nothing of it: on screen it shows its background,
// border and focus frame, and a crossed placeholder while moved or resized.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/control.h"
#include "object/recordtags.h"

class KSStream;

// Flag bits of an EPS object.
enum : uint32_t {
    F_EPS_RETAIN_IMAGE = 0x4000,  // the preview image is kept and stored
    F_EPS_RETAIN_POSTSCRIPT = 0x8000,
    F_EPS_SCALE_INDEPENDENTLY = 0x10000,
};

class KSEPS : public KSControl {
    friend struct KSEPSProps;

public:
    KSEPS();
    KSEPS(const KSEPS& other);
    ~KSEPS() override;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_EPS; }
    const char* gettypestring() const override { return "EPS"; }
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    // A move keeps the scales; a new size recomputes them.
    void setrect(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);
    // Takes the whole stream as the PostScript text, names the object after
    // the file (the path after its last "/"), reads the header and sizes the
    // rectangle; false when the stream cannot be read.
    bool import(const char* path, KSStream& stream);

    // ---- reading the object ----
    const std::string& getpostscript() const { return postscript; }
    double getxscale() const { return xscale; }
    double getyscale() const { return yscale; }
    uint16_t getpagecount() const { return uint16_t(pageoffsets.size()); }
    const std::vector<uint32_t>& getpageoffsets() const { return pageoffsets; }
    KSControl* getimage() const { return image; }

    // Points per pixel of the screen, horizontally and vertically.
    static double pointsperpixelx();
    static double pointsperpixely();

private:
    static const KSPropertyTable<KSPropRow<KSEPS>>& proprows();
    // Box, DOS header, preview and pages from the PostScript text.
    void scanheader();
    // The scales from the content rectangle and the extents.
    void setscale();
    // The size from the extents and scales, with the border and focus insets.
    void sizerect();
    // The rectangle less the focus border and the border.
    KSRectangle contentrect() const;
    uint16_t insets() const;
    // The tool that acts on the object.
    uint32_t toolof();

    std::string postscript;
    std::string prolog;
    double xscale = 0.5;
    double yscale = 0.5;
    int16_t angle = 0;
    int16_t xoffset = 0;
    int16_t yoffset = 0;
    uint16_t xextent = 612;
    uint16_t yextent = 792;
    uint16_t currentpage = 1;
    std::vector<uint32_t> pageoffsets;
    KSControl* image = nullptr;  // the retained preview, owned
};
