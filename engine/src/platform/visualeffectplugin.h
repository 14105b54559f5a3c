/* The records a visual-effect plug-in and the engine exchange. A plug-in is
 * a shared library, "visualeffect_support.so" in the "plugins" folder beside
 * the engine's executable, exporting these six functions:
 *
 *   int  visualeffect_initialise(void);        non-zero when ready
 *   void visualeffect_finalise(void);
 *   int  visualeffect_lookup(const char* name, const KSEffectDescription** out);
 *   int  visualeffect_begin(uint32_t identifier, const KSEffectBuffer* window,
 *                           const KSEffectBuffer* before, const KSEffectBuffer* after,
 *                           const KSEffectArea* area, const KSEffectParameters* parameters);
 *   int  visualeffect_step(float progress);    progress from 0 to 1
 *   void visualeffect_end(void);
 *
 * The engine calls lookup for an effect that is not one of its own, begin
 * once with the window, the picture before and the picture after the
 * change, then step for every frame and end. Everything handed to begin
 * stays valid until end returns.
 *
 * This header includes nothing of the engine, so that a plug-in can be
 * built from it alone. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter types. */
enum {
    KS_EFFECT_NONE = 0, /* cannot be given */
    KS_EFFECT_NUMBER = 1,
    KS_EFFECT_TEXT = 2,
    KS_EFFECT_COLOR = 3,
    KS_EFFECT_NUMBER_LIST = 4,
    KS_EFFECT_IMAGE = 5,
};

typedef struct {
    const char* name;
    uint32_t type;
} KSEffectParameterInfo;

/* What an effect takes; the plug-in owns it. */
typedef struct {
    uint32_t identifier; /* handed back to begin */
    uint32_t count;
    KSEffectParameterInfo parameters[];
} KSEffectDescription;

/* 32-bit pixels, alpha in bits 24 to 31, then red, green and blue, rows of
 * stride bytes. */
typedef struct {
    uint8_t* base;
    int32_t stride;
    int32_t width;
    int32_t height;
} KSEffectBuffer;

typedef struct {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} KSEffectArea;

typedef struct {
    const char* name; /* the description's own */
    uint32_t type;
    union {
        double number;
        const char* text;
        struct {
            uint8_t red;
            uint8_t green;
            uint8_t blue;
            uint8_t alpha;
        } color;
        struct {
            uint32_t count; /* 1 to 4 */
            const double* numbers;
        } list;
        struct {
            uint16_t width;
            uint16_t height;
            const uint32_t* pixels; /* width x height, premultiplied */
        } image;
    } value;
} KSEffectParameter;

/* The parameters given, in the order of the description. */
typedef struct {
    uint32_t count;
    KSEffectParameter parameters[];
} KSEffectParameters;

#ifdef __cplusplus
}
#endif
