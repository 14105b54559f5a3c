// The image control. An image keeps its picture twice: the stored data
// that goes into the stack file (the engine's run-length code, GIF, JPEG,
// PNG or a QuickDraw picture, with a run-length coded one-bit mask), or
// only the name of a referenced file; and a display form (pixmaps and
// bitmaps at the screen depth) made from it on demand and freed on close.
// Painted pixels are compressed back into the stored data before the image
// is saved, cloned, copied or exported.
//
// The coders of the file formats (GIF, JPEG, PNG, the importers and the
// platform conversions) are members of this class so that they can set the
// picture's fields directly; each lives in a file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "object/control.h"
#include "object/drawtypes.h"
#include "object/globalproperties.h"
#include "object/recordtags.h"
#include "object/stream.h"

class KSContext;
class KSExecContext;
class KSValue;
struct KSUndoRecord;
struct KSWindowShape;

// Flag bits of an image (the record keeps them in the object's flags word).
enum : uint32_t {
    F_IMAGE_PIXEL_SIZE = 0x00000007,  // bytes a pixel at the last compression
    F_DONT_DITHER = 0x00004000,
    F_TRUE_COLOR = 0x00008000,        // run-length data holds 32-bit pixels
    F_REFERENCED = 0x00010000,        // the data lives in the named file
    F_IMAGE_FORMAT = 0x00460000,
    F_FORMAT_RLE = 0x00000000,
    F_FORMAT_GIF = 0x00020000,
    F_FORMAT_JPEG = 0x00040000,
    F_FORMAT_PNG = 0x00060000,
    F_FORMAT_PICT = 0x00400000,
    F_EXTENDED_TABLE = 0x00080000,    // index = colour count means black
    F_REPEAT_COUNT_SAVED = 0x00100000,
    F_PALINDROME_FRAMES = 0x00200000,
    F_DATA_SIZE_SAVED = 0x00800000,
    F_ALWAYS_BUFFER = 0x01000000,
    F_CONSTANT_MASK = 0x02000000,
    F_ANGLE_SAVED = 0x04000000,
};

// State bits of an image (not saved).
enum : uint32_t {
    IS_READING = 0x00010000,         // reading its referenced file
    IS_PAINTING = 0x00020000,        // the edit buffers hold the painted area
    IS_MAGNIFY = 0x00040000,
    IS_POLYGON = 0x00080000,         // a polygon is being drawn
    IS_SELECTION = 0x00100000,       // a floating selection is active
    IS_UNSAVED = 0x00200000,         // the pixmaps hold changes not yet compressed
    IS_FOREIGN_IMAGE = 0x00400000,   // the image pixmap is not the image's own
    IS_FOREIGN_MASK = 0x00800000,    // the mask pixmap is not the image's own
    IS_COLOR_CUBE = 0x01000000,      // the display uses the shared colour cube
    IS_BACKWARDS = 0x02000000,       // a palindrome animation runs backwards
    IS_START_ANIMATION = 0x04000000, // the next draw queues the first frame
    IS_CENTERED = 0x08000000,        // drawn by drawcentered with its flag
    IS_TOOL = 0x10000000,            // a paint tool runs from its press to its release
    IS_SELECTION_DRAG = 0x20000000,  // the floating selection follows the pointer
    IS_MAG_DRAG = 0x00001000,        // the magnified area follows the pointer (a bit controls leave free)
};

// The paintCompression setting (KSpaintcompression).
enum : uint16_t { PC_GIF = 4, PC_JPEG = 5, PC_RLE = 6, PC_PNG = 7 };

// One frame of an animation. The image owns the frame's bitmap and pixmaps.
struct KSImageFrame {
    KSBitmap* maskbits = nullptr;  // may be null
    KSPixmap mask = nullptr;       // may be null
    KSPixmap image = nullptr;
    int16_t delay = 0;             // hundredths of a second
};

// The bytes before a picture file's own header.
constexpr uint32_t PICT_HEADER = 512;

class KSImage : public KSControl {
    friend struct KSImageProps;

public:
    KSImage();
    KSImage(const KSImage& source);
    ~KSImage() override;

    // ---- object and control operations ----
    uint32_t gettype() const override { return OT_IMAGE; }
    const char* gettypestring() const override { return "image"; }
    uint32_t open() override;
    void close() override;
    bool mfocus(int16_t x, int16_t y) override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    bool isdrawingpolygon() const override;
    void timer(const char* message, KSParameter* params) override;
    void setrect(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;
    void select() override;
    void deselect() override;
    void undo(KSUndoRecord* r) override;
    void freeundo(KSUndoRecord* r) override;
    void draw(KSContext* dc, const KSRectangle& dirty, bool sprite) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;
    bool maskrect(const KSRectangle& r) override;  // the hit test through the mask

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // ---- display form ----
    // Draws the w x h area at (sx, sy) of the picture at (dx, dy).
    void drawme(KSContext* dc, int16_t sx, int16_t sy, uint16_t w, uint16_t h, int16_t dx, int16_t dy);
    // The whole picture centred on (x, y), pixels only (button icons,
    // inline images).
    void drawcentered(KSContext* dc, int16_t x, int16_t y, bool flag);
    void openimage();
    void closeimage();
    // Commits unsaved pixels into the stored data.
    void recompress();
    // GIF and PNG data carry their colour table, which their decoding
    // reads: the table's colours go into the data, so that a colour set
    // stays (the pixels indexing an entry change with it).
    void storecolors();
    // Decodes a closed GIF or PNG picture when its colour table is read or
    // set (closing released it); true when the caller is to close it again.
    bool opentable();
    // The names given to the colours of a GIF or PNG picture, whose decoder
    // makes the table anew each time: kept by colour when they are set, and
    // given back to the decoded colours of the same value.
    void keeptablenames();
    void restoretablenames();
    // Redisplays the image after a change of its data or options.
    void rebuild(bool clearformat);
    // Frees the stored data; with all also the frames and unscaled pixmaps.
    void freedata(bool all);
    void freepixmaps();
    void freealpha();
    // What of the shared paint buffers is this image's to let go with its
    // pixmaps.
    void freepaintbuffers();
    // Makes missing display pixmaps and renders picture data into them.
    void reopen();
    // The objects that show this image and hear when it goes away.
    void adduser(KSObject* user);
    void removeuser(KSObject* user);
    // Deleting the image (into the undo list, or for good) tells its users
    // to let go of it.
    bool del() override;
    // For the pattern cache: a new pixmap of the displayed pixels and a new
    // copy of the colour table (count entries).
    void getbitmap(KSPixmap& pixmap, KSColor*& colors, uint16_t& count);

    // ---- compression, decompression and export ----
    void compress(KSBitmap* bitmap, bool resize, bool withalpha);
    // The indexes of a true-colour picture into a new table of its colours,
    // the image then indexed; null, the picture staying true colour, when it
    // has more colours than a table holds.
    KSBitmap* indexcolors(KSBitmap* bitmap);
    // With all outs null the image's own display fields are filled;
    // otherwise the caller owns what it gets.
    void decompress(KSPixmap* maskout, KSPixmap* imageout, KSBitmap** maskbitsout);
    // A 32-bit bitmap at the display depth (consumes it when it makes a
    // new one).
    KSBitmap* todisplay(uint16_t depth, KSBitmap* bitmap);
    uint32_t cubeindex(uint32_t pixel, int32_t& er, int32_t& eg, int32_t& eb);
    // One 1-bit plane bitmap per colour of the table.
    std::vector<KSBitmap*> makeplanes(const KSBitmap* indexes);
    static void compressplane(const KSBitmap* plane, std::vector<uint8_t>& block);
    static void decompressplane(const uint8_t* block, uint32_t size, KSBitmap* plane);
    KSBitmap* expand4(uint16_t depth, const uint8_t* indexes);
    KSBitmap* expand8(uint16_t depth, const uint8_t* indexes, uint16_t width, uint16_t height);
    KSBitmap* expand16(uint16_t depth, const uint16_t* indexes);
    KSBitmap* expand32(uint16_t depth, const uint32_t* indexes);
    // Writes the picture (format PC_GIF, PC_JPEG, PC_PNG, else raw PPM) to
    // the stream, or into the context's value without one; the mask as raw
    // PBM to the mask stream when given. IO_NORMAL or IO_ERROR.
    KSIOStatus exportimage(KSStream* stream, KSStream* maskstream, KSExecContext* ep, uint16_t format);
    // The export of a picture whose display pixmaps are made.
    KSIOStatus writepicture(KSStream* stream, KSStream* maskstream, KSExecContext* ep, uint16_t format);
    // Byte count written (0 on a failure); into out when given, else the stream.
    uint32_t writeppm(const KSBitmap* bitmap, std::vector<uint8_t>* out, KSStream* stream);
    KSIOStatus writepbm(KSStream& stream);
    // The screen's snapshot compressed into the image; false without pixels.
    bool snapshot(KSRectangle& r, KSWindow window, const char* display);

    // ---- geometry and colour ----
    // The bitmap turned by the angle: itself for no turn, else a new one,
    // or into when given with the size and kind of the result; null when
    // the turn would make more pixels than a picture may hold.
    KSBitmap* rotate(KSBitmap* bitmap, double angle, uint32_t fill, KSBitmap* into = nullptr);
    KSBitmap* rotateimage(KSBitmap* bitmap, double angle, uint32_t fill, KSBitmap* into = nullptr);
    // The size rotate gives a picture of width x height; false when it
    // refuses the turn.
    static bool turnedsize(uint16_t width, uint16_t height, double angle, uint16_t& tw, uint16_t& th);
    // The w x h area at x, y of a pixmap turned: a new bitmap of the
    // pixmap's kind, the area read where it is when it is the whole pixmap;
    // null when none can be made.
    KSBitmap* turnarea(KSPixmap p, int16_t x, int16_t y, uint16_t w, uint16_t h, double angle, uint32_t fill);
    // The whole w x h pixmap p turned into the pixmap to, of the turned
    // size, straight into its pixels where the screen lends them, as an
    // angle is shown; false, with to as it was, when the turn cannot be made.
    bool turninto(KSPixmap p, uint16_t w, uint16_t h, double angle, uint32_t fill, KSPixmap to);
    static void shearrow(const KSBitmap* source, KSBitmap* dest, int32_t row, int32_t shift, double fraction,
                         uint32_t fill);
    static void shearcolumn(const KSBitmap* source, KSBitmap* dest, int32_t column, int32_t shift,
                            double fraction, uint32_t fill);
    static KSBitmap* flip(const KSBitmap* bitmap, bool horizontal);
    void applyangle(uint16_t oldangle);
    void rescale();
    void resizesource(KSRectangle& r, int16_t& sx, int16_t& sy);
    void crop(const KSRectangle* r);
    KSBitmap* quantize(KSBitmap* bitmap, bool makeindexed);
    KSBitmap* editoffscreen(bool keep);
    // As editoffscreen, but the result may be the image pixmap's own
    // pixels lent for reading (lent set), valid until releaseoffscreen.
    KSBitmap* takeoffscreen(bool keep, bool& lent);
    void releaseoffscreen(KSBitmap* bitmap, bool lent);
    // The image pixmap's pixels at the rectangle's size as they are: lent
    // for reading where the screen lends them, else a copy; released with
    // releaseoffscreen. Null without an image pixmap.
    KSBitmap* borrowpixels(bool& lent);
    // What editoffscreen may change of the image's look (its colours, their
    // names, flags, rectangle and data size), kept by a reader of the
    // picture that must leave the image as it was, and put back after it.
    struct KeptLook {
        std::vector<KSColor> colors;
        std::vector<std::string> colornames;
        uint16_t colorset;
        uint32_t truecolor;
        KSRectangle rect;
        uint16_t datawidth, dataheight;
    };
    KeptLook keeplook() const;
    void restorelook(KeptLook& kept);
    // Marks in the 1-bit mask (the bitmap's size) the region of pixels equal
    // to value connected to (x, y).
    static void fill(const KSBitmap* bitmap, uint32_t value, KSBitmap* mask, int16_t x, int16_t y);
    static bool findspan(const KSBitmap* bitmap, uint32_t value, int16_t x, int16_t y, int16_t& left,
                         int16_t& right);

    // ---- editing and selection ----
    void copyselection();
    void cutselection();
    void deleteselection();
    void pasteselection(KSImage* source);
    void selectall();
    void centerbuffers(KSPixmap image, KSPixmap mask, const KSRectangle& r);
    void setbrush(KSContext* dc, uint16_t which);
    void resetbrush(KSContext* dc, uint16_t which);
    void setpen(KSContext* dc, bool filled, uint16_t which);
    void resetpen(KSContext* dc, uint16_t which);
    void setpaintshape(uint32_t property);
    void loadpaintshapes();
    static void freepaintglobals();
    static void stampshape(KSBitmap* bitmap, int16_t x, int16_t y, uint16_t width, uint16_t height,
                           uint32_t shape);
    KSCursor makecursor();
    void setcursor();
    void endedit();
    void endmag(bool closepalette);
    void startmag(int16_t x, int16_t y);
    // The select tool's press, move and release, and its floating selection.
    void startselect();
    void continueselect();
    void endselect();
    void startseldrag();
    void liftselection(bool clear);
    void dropselection();
    void clearselection();
    void drawselection(KSContext* dc);
    void flipsel(bool horizontal);
    void rotatesel(int16_t degrees);
    // The picture's pixmaps give way to new ones of w x h that hold it
    // turned or grown: the image takes their size about its centre.
    void adoptpixmaps(KSPixmap image, KSPixmap mask, uint16_t w, uint16_t h);
    // One step of the selection border's dashes (the "internal" timer).
    void stepselection();

    // ---- paint tools (painttools.cpp, paintshapes.cpp, magnify.cpp) ----
    // The press, each move and the release of the effective paint tool at
    // the image's last mouse point (card coordinates).
    void startpaint();
    void continuepaint();
    void endpaint();
    // Brush, eraser or spray from the last point to the mouse point, the
    // pencil line, and the seed fill; each answers the card area to redraw.
    KSRectangle brushline(uint32_t tool);
    void paintstamp(const KSRectangle& r);
    void erasestamp(const KSRectangle& r);
    KSRectangle pencilline();
    void bucketfill();
    // The shape tools: the rubber band restored from the press's copy.
    void beginshape();
    static void endshape();
    KSRectangle shaperect(bool constrain);
    KSRectangle drawlineshape(bool allowcentre);
    KSRectangle drawrectshape();
    KSRectangle drawovalshape();
    KSRectangle drawroundshape();
    KSRectangle drawregularshape();
    // A polygon vertex at the mouse point, and the end of the point list
    // of the curve or polygon.
    void addvertex();
    void finishpoints();
    // The magnified view.
    void drawmagframe(KSContext* dc);
    void drawmagnified(KSContext* dc, const KSRectangle& r);
    void redrawmagnified(const KSRectangle& r);
    bool magmfocus(int16_t x, int16_t y);
    bool magmdown(uint16_t which);
    bool magmup();
    bool magdoubledown(uint16_t which);
    bool magdoubleup(uint16_t which);
    // The last mouse point (card coordinates), which the tools read and
    // the magnifier and the grid move.
    KSPoint getmousepoint() const { return KSPoint{mx, my}; }
    void setmousepoint(KSPoint p) {
        mx = p.x;
        my = p.y;
    }

    // ---- coders (each in its own file) ----
    // GIF: decodes the first data block at the display depth into the
    // frames, colour table and display fields.
    void decodegif(uint16_t depth);
    void setframe(int32_t frame);
    // Encoders append to out when given, else write to the stream; they
    // answer the byte count (0 on a failure).
    uint32_t encodegif(KSBitmap* bitmap, std::vector<uint8_t>* out, KSStream* stream);
    KSBitmap* decodejpeg(uint16_t depth);
    uint32_t encodejpeg(KSBitmap* bitmap, std::vector<uint8_t>* out, KSStream* stream);
    KSBitmap* decodepng(uint16_t depth);
    // With exact (an export) every pixel keeps the colour the picture holds,
    // those the mask or alpha hide too, which a palette cannot hold.
    uint32_t encodepng(KSBitmap* bitmap, std::vector<uint8_t>* out, KSStream* stream, bool premultiplied,
                       bool exact = false);
    // Import of a picture file; path (may be null) only names an unnamed
    // image. IO_NORMAL or IO_ERROR.
    KSIOStatus import(const char* path, KSStream& stream, KSStream* maskstream);
    KSIOStatus openfile();
    // Whether PNG or JPEG data kept as it came decodes; other data passes.
    bool keptdecodes() const;
    KSIOStatus readbmp(KSStream& stream);
    KSIOStatus readxbm(KSStream& stream);
    KSIOStatus readxpm(KSStream& stream);
    KSIOStatus readnetpbm(KSStream& stream, bool mask);
    // Platform conversions.
    KSWindowShape* makewindowshape();
    KSRegion makeregion();
    // The rectangles of the mask's set pixels; false without a mask.
    bool maskregionrects(std::vector<KSRectangle>& rects);
    // What shapes a window: the alpha as a mask with its outline, or else
    // the mask's rectangles. The image is marked to keep its pixels, opened
    // and closed for the call. False: no shape.
    bool windowshapeof(KSWindowShape*& mask, std::vector<KSRectangle>& region);
    // The picture as straight 0xAARRGGBB pixels scaled to size x size.
    bool iconpixels(uint16_t size, std::vector<uint32_t>& argb);
    void setpictdata(const uint8_t* data, uint32_t size);
    void setgifdata(const uint8_t* data, uint32_t size);

    // ---- fields the coders and the paint tools reach ----
    uint32_t getformat() const { return flags & F_IMAGE_FORMAT; }
    bool isopen() const { return opened != 0; }
    // Tells every user to forget the image, emptying the list.
    void tellusers();
    // Whether the open image has pixels to draw: a pixmap or frames.
    bool haspicture() const { return imagepixmap || !frames.empty(); }
    std::vector<std::vector<uint8_t>>& getdata() { return data; }
    const std::vector<std::vector<uint8_t>>& getdata() const { return data; }
    std::vector<uint8_t>& getmaskdata() { return maskdata; }
    std::vector<KSColor>& getcolortable() { return colors; }
    std::vector<std::string>& getcolortablenames() { return colornames; }
    // Sets the colour-set bits for count colours.
    void setcolorcount();

    // Stored data: one block per colour plane (run-length data of 1 to 8
    // colours), otherwise one block; empty when there is none. An empty
    // block is a plane of size 0.
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint8_t> maskdata;
    KSBitmap* maskbits = nullptr;       // 1-bit mask at the data size; null: opaque
    KSBitmap* alphabits = nullptr;      // 8-bit alpha, one byte a pixel
    KSPixmap maskpixmap = nullptr;
    KSPixmap imagepixmap = nullptr;
    KSPixmap unscaledmask = nullptr;
    KSPixmap unscaledimage = nullptr;
    KSBitmap* unscaledalpha = nullptr;
    std::vector<KSImageFrame> frames;
    int16_t xhot = 1;
    int16_t yhot = 1;
    uint16_t angle = 0;
    uint8_t resizequality = 0;  // 0 good, 1 best
    uint16_t datawidth = 0;
    uint16_t dataheight = 0;
    int16_t currentframe = 0;
    int16_t repeatcount = 0;
    int16_t repeatsleft = 0;
    std::vector<KSObject*> users;
    std::string filename;       // empty: not referenced
    // The colour names of a GIF or PNG picture by their 0xRRGGBB value.
    std::vector<std::pair<uint32_t, std::string>> tablenames;

protected:
    // The properties kept as plain data (propertytable.h).
    static const KSPropertyTable<KSPropRow<KSImage>>& proprows();

private:
    bool getpixelprop(uint32_t which, KSExecContext& ep);
    void imagedatabytes(KSValue& out);
    // The colours of the picture taken from the display (editoffscreen),
    // one 0x00RRGGBB word a pixel: an indexed pixel's from the table, and
    // where the mask hides it the display's own (the paper under a drawing).
    std::vector<uint32_t> picturewords(const KSBitmap* b);
    bool setimagedata(KSString value);
    // Whether stored data or a referenced file holds a picture.
    bool hasstoredpicture() const { return !data.empty() || (flags & F_REFERENCED); }
    // Lets go of the mask of an image with no picture (all of it hidden),
    // so that what is stored next is not hidden by it.
    void dropblankmask();
    bool setpixelprop(uint32_t which, KSExecContext& ep);
    bool setbitsprop(uint32_t which, KSExecContext& ep);
    void settext(KSString value);
};

// Registers the image class with the control registry.
void ksregisterimageclass();

// The message of an image's frame timer.
extern const char* const KSimageframemessage;
// The depth of display pixmaps: the screen's, 32 without one.
uint16_t ksimagedepth();
// A new bitmap (depth 1, 8, 16 or 32) with every byte fill, and a new
// pixmap (depth 1 or the display depth) of that fill; null when the size is
// empty or past the pixels a picture may hold (KS_MAX_PICTURE_PIXELS).
KSBitmap* ksnewbitmap(uint16_t depth, uint16_t width, uint16_t height, uint8_t fill);
KSPixmap ksnewpixmap(uint16_t width, uint16_t height, uint16_t depth, uint8_t fill);
// The clipboard's image transfers: an image made from the template image
// with stored picture data (null when the data is no picture), an image of
// a bitmap (which it takes), and an image as PNG (false when it cannot be
// written).
KSObject* ksimagefromdata(KSString data);
KSObject* ksimagefrombitmap(KSBitmap* bitmap);
bool ksimagetopng(KSObject* image, std::string& out);
// Gives an image the pixels of 1-bit planes (see KSsetimageplaneshook).
bool kssetimageplanes(KSControl* image, const uint8_t* bits, const uint8_t* mask, uint32_t width,
                      uint32_t height, uint32_t rowbytes);
// Releases one use of the colour cube shared by displays below 16 bits.
void ksreleasecolorcube();

// The paint buffers and the image whose floating selection they hold.
extern KSPixmap KSeditimage;
extern KSPixmap KSeditmask;
extern KSPixmap KSundoimage;
extern KSPixmap KSundomask;
extern KSRectangle KSselectrect;
extern KSImage* KSselectionimage;
extern KSImage* KSeditedimage;
extern int8_t KSdashphase;
