// Weak stand-ins for the image coders (GIF, JPEG, PNG, import and file
// readers, platform conversions), so the image control links before the
// coders are built. Every one answers failure. The real definitions live
// in their own files and replace these; this file goes away with them.
#include "graphics/image.h"

#define KS_WEAK [[gnu::weak]]

KS_WEAK void KSImage::decodegif(uint16_t) {}
KS_WEAK void KSImage::setframe(int32_t) {}
KS_WEAK uint32_t KSImage::encodegif(KSBitmap*, std::vector<uint8_t>*, KSStream*) { return 0; }
KS_WEAK KSBitmap* KSImage::decodejpeg(uint16_t) { return nullptr; }
KS_WEAK uint32_t KSImage::encodejpeg(KSBitmap*, std::vector<uint8_t>*, KSStream*) { return 0; }
KS_WEAK KSBitmap* KSImage::decodepng(uint16_t) { return nullptr; }
KS_WEAK uint32_t KSImage::encodepng(KSBitmap*, std::vector<uint8_t>*, KSStream*, bool) { return 0; }
KS_WEAK KSIOStatus KSImage::import(const char*, KSStream&, KSStream*) { return IO_ERROR; }
KS_WEAK KSIOStatus KSImage::openfile() { return IO_ERROR; }
KS_WEAK KSIOStatus KSImage::readbmp(KSStream&) { return IO_ERROR; }
KS_WEAK KSIOStatus KSImage::readxbm(KSStream&) { return IO_ERROR; }
KS_WEAK KSIOStatus KSImage::readxpm(KSStream&) { return IO_ERROR; }
KS_WEAK KSIOStatus KSImage::readnetpbm(KSStream&, bool) { return IO_ERROR; }
KS_WEAK KSWindowShape* KSImage::makewindowshape() { return nullptr; }
KS_WEAK KSRegion KSImage::makeregion() { return nullptr; }
KS_WEAK void KSImage::setpictdata(const uint8_t*, uint32_t) {}
KS_WEAK void KSImage::setgifdata(const uint8_t*, uint32_t) {}
