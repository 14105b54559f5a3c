#include "platform/pdfrender.h"

void kspdfrender(KSMetaContext& recording, KSPdfPicture& picture) {
    (void)recording;
    (void)picture;
}
