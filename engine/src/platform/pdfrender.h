// Printing a recording: its marks drawn with cairo into a PDF picture.
#pragma once

#include "graphics/metacontext.h"
#include "host/pdfpage.h"

// Plays a recording onto a picture: the recording's bounds land at the
// picture's origin; text as real text, images as image surfaces.
void kspdfrender(KSMetaContext& recording, KSPdfPicture& picture);
