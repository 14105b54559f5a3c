/*
 * Defines the image table and cursor, null before any constructor runs.
 */
#include "object/imageservices.h"

KSImageServices KSimageservices;
KSCursor KSimagecursor = nullptr;
