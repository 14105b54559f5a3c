// Importing an old-format card stack: the records the reader made become a
// new stack of the engine, with cards in their old order, backgrounds as
// groups shared by the cards, pictures as images, buttons and fields with
// their texts, hilites and styles, and the scripts. The log of the
// conversion is kept in the hcImportStat property.
#pragma once

#include <cstdint>

#include "script/kstring.h"
#include "stack/cardstackreader.h"

class KSStack;
class KSStream;
enum KSLoadStatus : uint32_t;

// Reads the stream (from where it stands) as an old-format card stack and
// builds a new stack from it: LOAD_DONE with the stack, LOAD_FAILED when the
// file is no such stack or is damaged. path names the file: the stack is named after its
// last component unless the container names it, and a bare data fork's
// resource fork is read through it.
KSLoadStatus ksimportcardstack(KSString path, KSStream& stream, KSStack*& out);

// The engine icon an old-format icon id maps to: 0 none, the id itself for
// an icon the file brought along, a built-in icon for a standard one.
uint32_t ksmapimporticon(uint32_t iconid, const KSCardStackReader& reader);

// One image plane holding a picture and its mask in the rectangle that
// covers both: image the image bits, mask the mask ORed with the image
// (empty without a mask). left and top: where the rectangle lies.
struct KSPicturePlanes {
    int32_t left = 0, top = 0;
    KSBitPlane image;
    KSBitPlane mask;
};
KSPicturePlanes kscombinepicture(const KSImportPicture& picture);

// Installs the importer where the stack-file reader finds it.
void ksinstallcardstackimport();
