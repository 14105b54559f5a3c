/*
 * Defines the shared dialog table, whose entries start out null.
 */
#include "object/dialogservices.h"

KSDialogServices KSdialogservices;
