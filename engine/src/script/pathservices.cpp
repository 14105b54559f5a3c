/*
 * Holds the table of path services, its entries null until set.
 */
#include "pathservices.h"

KSPathServices KSpathservices;
