#pragma once

// Registers every effect class with the engine's EffectFactory, so that the catalogue can
// build each of its rows (a row whose class is not registered stops the program at start).
// Safe to call more than once.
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
