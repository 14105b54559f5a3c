// Reading an old-format card stack: the file in one of its three containers
// (a bare data fork, MacBinary, BinHex 4.0), its blocks (STAK, LIST, PAGE,
// BKGD, CARD, BMAP, STBL, FTBL ...) and the icons, cursors and sounds of its
// resource fork, into plain records that the importer turns into objects.
// All numbers in the file are big-endian; every offset and count read from
// it is checked against the data it points into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stack/cardbitmap.h"

// The text of one part on one card (card id 0: the background's text).
struct KSImportText {
    uint16_t partid = 0;
    bool cardpart = false;  // the part lies on the card, not on its background
    uint32_t cardid = 0;
    std::string text;       // line feeds, not carriage returns
    // (character offset, style number) pairs, each run ending where the
    // next begins.
    std::vector<std::pair<uint16_t, uint16_t>> runs;
};

// A button or a field of a background or a card.
struct KSImportPart {
    bool field = false;
    uint16_t id = 0;
    std::string name;
    std::string script;
    int16_t left = 0, top = 0;
    int32_t width = 0, height = 0;
    uint8_t flags = 0;
    uint8_t moreflags = 0;
    uint8_t style = 0;
    uint16_t titlewidth = 0;
    uint16_t iconid = 0;
    uint8_t align = 0;  // 0 left, 1 centre, 255 right
    uint16_t fontid = 0;
    uint16_t size = 0;
    uint16_t rawstyle = 0;
    uint16_t textstyle = 0;  // the engine's style word
    uint16_t textheight = 0;
};

// A background, or a card with its background's id.
struct KSImportLayer {
    uint32_t id = 0;
    std::string name;
    std::string script;
    uint32_t bitmapid = 0;  // 0: no picture
    uint8_t flags = 0;
    uint32_t backgroundid = 0;
    std::vector<KSImportPart> parts;
    std::vector<KSImportText> contents;
};

// A card or background picture, an icon or a cursor.
struct KSImportPicture {
    uint32_t id = 0;
    std::string name;
    int32_t left = 0, top = 0;  // where the image lies
    KSBitPlane image;
    int32_t maskleft = 0, masktop = 0;
    KSBitPlane mask;
    bool visible = true;
    int16_t hotx = 0, hoty = 0;
};

struct KSImportSound {
    uint32_t id = 0;
    std::string name;
    uint16_t rate = 0;
    std::string samples;  // signed 8-bit
};

struct KSImportFont {
    uint16_t id = 0;
    std::string name;
};

struct KSImportTextStyle {
    uint16_t number = 0;
    uint16_t fontid = 0;
    uint16_t size = 0;
    uint16_t style = 0;  // the engine's style word
};

// Card order of the stack: the card ids of the PAGE blocks with their marks.
struct KSImportPageEntry {
    uint32_t cardid = 0;
    bool marked = false;
};

// The engine's text style word (weight, italic, underline, group) of an
// old-format style word; 0xFFFF is plain.
uint16_t ksimporttextstyle(uint16_t style);
// Texts with carriage returns as line feeds; scripts also turn the
// not-equal, less-or-equal, greater-or-equal and continuation characters
// into the engine's forms. An empty script stays empty.
std::string ksimportconverttext(const uint8_t* text, size_t length);
std::string ksimportconvertscript(const uint8_t* text, size_t length);

class KSCardStackReader {
public:
    // Reads a whole file; 0 on success, 2 when it is no card stack or is
    // damaged. Lines for the log go to log. resourcefork: the bytes of the
    // file's own resource fork, for a bare data fork (empty: none).
    int read(const std::string& file, const std::string& resourcefork, std::string& log);

    // ---- what it read ----
    std::string name;  // the name a MacBinary or BinHex header gave
    uint8_t format = 0;
    uint16_t cardwidth = 0, cardheight = 0;
    std::string script;
    std::vector<KSImportPageEntry> pages;
    bool haspages = false;  // a PAGE block listed at least one card
    std::vector<KSImportLayer> backgrounds;
    std::vector<KSImportLayer> cards;
    std::vector<KSImportPicture> pictures;
    std::vector<KSImportPicture> icons;
    std::vector<KSImportPicture> cursors;
    std::vector<KSImportSound> sounds;
    std::vector<KSImportFont> fonts;
    std::vector<KSImportTextStyle> styles;
    uint32_t highestid = 0;

private:
    int readblocks(const uint8_t* data, size_t size, bool fromstream, std::string& log);
    bool readblock(const uint8_t* block, size_t size, uint32_t type, bool fromstream, std::string& log);
    bool readlayer(const uint8_t* block, size_t size, bool card, std::string& log);
    void readpicture(const uint8_t* block, size_t size, std::string& log);
    void readresources(const uint8_t* fork, size_t size, std::string& log);
    void seeid(uint32_t id) {
        if (id > highestid) highestid = id;
    }

    uint16_t pageentrysize = 0;
    std::vector<std::string> pageblocks;
    int32_t iconleft = 0, icontop = 0, cursorleft = 0, cursortop = 0;
};
