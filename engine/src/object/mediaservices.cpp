/*
 * Defines both media tables; entries start null, so test before calling.
 */
#include "mediaservices.h"

KSMediaServices KSmediaservices;
KSClipServices KSclipservices;
