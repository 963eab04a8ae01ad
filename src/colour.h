/*
 * Colours: the colour value every drawing call takes, the named colour
 * table and the shared conversions.
 *
 * Colours are stored in linear light because drawing goes to an sRGB
 * framebuffer; people write colours in sRGB, so those are converted once,
 * when read, never per frame.  Alpha is opacity and is never converted.
 */
#pragma once

/* Red, green and blue in linear light, alpha as opacity; nominal range 0 to 1. */
typedef struct Colour {
   float r; /* red */
   float g; /* green */
   float b; /* blue */
   float a; /* alpha */
} Colour;

/* The named colours (linear light, read-only, shared by pointer). */
extern const Colour cWhite;
extern const Colour cGrey90;
extern const Colour cGrey80;
extern const Colour cGrey70;
extern const Colour cGrey60;
extern const Colour cGrey50;
extern const Colour cGrey45;
extern const Colour cGrey40;
extern const Colour cGrey35;
extern const Colour cGrey30;
extern const Colour cGrey25;
extern const Colour cGrey20;
extern const Colour cGrey15;
extern const Colour cGrey10;
extern const Colour cGrey5;
extern const Colour cBlack;
extern const Colour cDarkGreen;
extern const Colour cGreen;
extern const Colour cPrimeGreen;
extern const Colour cDarkRed;
extern const Colour cRed;
extern const Colour cPrimeRed;
extern const Colour cBrightRed;
extern const Colour cOrange;
extern const Colour cDarkOrange;
extern const Colour cGold;
extern const Colour cYellow;
extern const Colour cMidnightBlue;
extern const Colour cDarkBlue;
extern const Colour cBlue;
extern const Colour cLightBlue;
extern const Colour cPrimeBlue;
extern const Colour cCyan;
extern const Colour cDarkCyan;
extern const Colour cPurple;
extern const Colour cDarkPurple;
extern const Colour cBrown;
extern const Colour cSilver;
extern const Colour cAqua;
extern const Colour cTransBack;
extern const Colour cHyperspaceLine;
extern const Colour cHyperspaceHiddenLine;
extern const Colour cHyperspacePathStart;
extern const Colour cHyperspacePathReachable;
extern const Colour cHyperspacePathUnreachable;
extern const Colour cInert;
extern const Colour cFriend;
extern const Colour cNeutral;
extern const Colour cRestricted;
extern const Colour cHostile;
extern const Colour cJump;
extern const Colour cHiddenJump;
extern const Colour cMarkerNew;
extern const Colour cMarkerNewHilight;
extern const Colour cMarkerComputer;
extern const Colour cMarkerLow;
extern const Colour cMarkerHigh;
extern const Colour cMarkerPlot;
extern const Colour cRadar_player;
extern const Colour cRadar_tPilot;
extern const Colour cRadar_tPlanet;
extern const Colour cRadar_weap;
extern const Colour cRadar_hilight;
extern const Colour cShield;
extern const Colour cArmour;
extern const Colour cEnergy;
extern const Colour cFuel;
extern const Colour cSlotSmall;
extern const Colour cSlotMedium;
extern const Colour cSlotLarge;
extern const Colour cSlotRequired;
extern const Colour cSlotExclusive;
extern const Colour cSlotExclusiveLight;
extern const Colour cSlotTyped;
extern const Colour cSlotTypedLight;
extern const Colour cSlotIrrelevant;
extern const Colour cSlotRelevant;
extern const Colour cSlotPrimary;
extern const Colour cSlotSecondary;
extern const Colour cFontWhite;
extern const Colour cFontGrey;
extern const Colour cFontRed;
extern const Colour cFontGreen;
extern const Colour cFontBlue;
extern const Colour cFontYellow;
extern const Colour cFontPurple;
extern const Colour cFontOrange;
extern const Colour cFontInert;
extern const Colour cFontFriend;
extern const Colour cFontNeutral;
extern const Colour cFontRestricted;
extern const Colour cFontHostile;
extern const Colour cFontJump;
extern const Colour cFontHiddenJump;

/* The named colour with this name (ASCII case ignored), or null with a warning. */
const Colour *col_fromName( const char *name );
/* HSV (hue in degrees, wrapped to one turn; saturation; value, capped at 1) in sRGB terms to linear red, green and blue of out; alpha untouched. */
void col_hsv2rgb( Colour *c, float h, float s, float v );
/* Converts red, green and blue of c in place from sRGB to linear light. */
void col_gammaToLinear( Colour *c );
/* Returns c with red, green and blue converted from linear light to sRGB. */
Colour col_linearToGamma( const Colour *c );
/* out = fg * alpha + bg * (1 - alpha) on all four channels, unclamped. */
void col_blend( Colour *out, const Colour *fg, const Colour *bg, float alpha );
