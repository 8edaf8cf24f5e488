#pragma once

// Registers every effect class that is built with the engine's EffectFactory, so the
// catalogue builds real effects instead of placeholders. Safe to call more than once.
// The catalogue calls it itself when the effects layer is linked in; programs call it
// explicitly before the first sharedPostProcessesManager(), which also makes sure the
// linker keeps the effects layer.
void registerAllEffects();

// The colour-lens, colour-temperature, hue, sepia, colour-stroke and film looks.
void registerColorLooks();

// The noise and tint, tone, grain, mirror, symmetry and explosion looks.
void registerToneLooks();

// The colour-modify, Gaussian blur, edge, comic, pencil, mosaic and 3D looks.
void registerDetailLooks();

// The overlay-image looks and the old-camera look.
void registerOverlayLooks();

// The overlay multi-looks, the looks with a blurred copy and the sketch looks.
void registerSketchLooks();

// The blurred-texture, brush-stroke, halftone, posterize, mosaic, denoise and oilify looks.
void registerTextureLooks();
