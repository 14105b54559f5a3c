/*
 * Defines the hook, which stays null until something sets it.
 */
#include "imageplanes.h"

bool (*KSsetimageplaneshook)(KSControl* image, const uint8_t* bits, const uint8_t* mask, uint32_t width,
                             uint32_t height, uint32_t rowbytes) = nullptr;
