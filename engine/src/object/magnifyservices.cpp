/*
 * Defines the magnifier's shared table and two pointers, all initially null.
 */
#include "magnifyservices.h"

KSMagnifyServices KSmagnifyservices;
KSControl* KSmagnifier = nullptr;
KSControl* KSmagnifiedimage = nullptr;
