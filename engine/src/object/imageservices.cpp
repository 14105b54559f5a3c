#include "object/imageservices.h"

KSImageServices KSimageservices;
