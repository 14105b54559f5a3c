// The media layer over the host's sound-file readers, movie clock and
// sound devices (object/mediaservices.h).
#pragma once

// Installs KSmediaservices.
void ksinstallmediaservices();
