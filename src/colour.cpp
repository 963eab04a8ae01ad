/*
 * Colours: named colour table and conversions.
 *
 * The table values are the float nearest to the standard sRGB-to-linear
 * value of each sRGB component given in the comment beside it; they are
 * written out so that no conversion runs at start-up.
 */
#include "colour.h"

#include <math.h>
#include <stddef.h>
#include <strings.h>

#include "log.h"

/* clang-format off */
const Colour cWhite = { 1.0f, 1.0f, 1.0f, 1.0f }; /* sRGB 1 1 1 */
const Colour cGrey90 = { 0.7874122858047485f, 0.7874122858047485f, 0.7874122858047485f, 1.0f }; /* sRGB 0.9 0.9 0.9 */
const Colour cGrey80 = { 0.6038273572921753f, 0.6038273572921753f, 0.6038273572921753f, 1.0f }; /* sRGB 0.8 0.8 0.8 */
const Colour cGrey70 = { 0.4479884207248688f, 0.4479884207248688f, 0.4479884207248688f, 1.0f }; /* sRGB 0.7 0.7 0.7 */
const Colour cGrey60 = { 0.31854677200317383f, 0.31854677200317383f, 0.31854677200317383f, 1.0f }; /* sRGB 0.6 0.6 0.6 */
const Colour cGrey50 = { 0.21404114365577698f, 0.21404114365577698f, 0.21404114365577698f, 1.0f }; /* sRGB 0.5 0.5 0.5 */
const Colour cGrey45 = { 0.17064493894577026f, 0.17064493894577026f, 0.17064493894577026f, 1.0f }; /* sRGB 0.45 0.45 0.45 */
const Colour cGrey40 = { 0.13286831974983215f, 0.13286831974983215f, 0.13286831974983215f, 1.0f }; /* sRGB 0.4 0.4 0.4 */
const Colour cGrey35 = { 0.10048151016235352f, 0.10048151016235352f, 0.10048151016235352f, 1.0f }; /* sRGB 0.35 0.35 0.35 */
const Colour cGrey30 = { 0.07323895394802094f, 0.07323895394802094f, 0.07323895394802094f, 1.0f }; /* sRGB 0.3 0.3 0.3 */
const Colour cGrey25 = { 0.05087608844041824f, 0.05087608844041824f, 0.05087608844041824f, 1.0f }; /* sRGB 0.25 0.25 0.25 */
const Colour cGrey20 = { 0.03310476616024971f, 0.03310476616024971f, 0.03310476616024971f, 1.0f }; /* sRGB 0.2 0.2 0.2 */
const Colour cGrey15 = { 0.01960664801299572f, 0.01960664801299572f, 0.01960664801299572f, 1.0f }; /* sRGB 0.15 0.15 0.15 */
const Colour cGrey10 = { 0.010022825561463833f, 0.010022825561463833f, 0.010022825561463833f, 1.0f }; /* sRGB 0.1 0.1 0.1 */
// 0.05 still lies above the 0.04045 limit in col_srgbToLinear, so it takes the power curve: (
// 0.105 / 1.055 ) ^ 2.4 is about 0.00394.
const Colour cGrey5 = { 0.003935939632356167f, 0.003935939632356167f, 0.003935939632356167f, 1.0f }; /* sRGB 0.05 0.05 0.05 */
const Colour cBlack = { 0.0f, 0.0f, 0.0f, 1.0f }; /* sRGB 0 0 0 */
const Colour cDarkGreen = { 0.010022825561463833f, 0.21404114365577698f, 0.010022825561463833f, 1.0f }; /* sRGB 0.1 0.5 0.1 */
const Colour cGreen = { 0.03310476616024971f, 0.6038273572921753f, 0.03310476616024971f, 1.0f }; /* sRGB 0.2 0.8 0.2 */
const Colour cPrimeGreen = { 0.0f, 1.0f, 0.0f, 1.0f }; /* sRGB 0 1 0 */
const Colour cDarkRed = { 0.31854677200317383f, 0.010022825561463833f, 0.010022825561463833f, 1.0f }; /* sRGB 0.6 0.1 0.1 */
const Colour cRed = { 0.6038273572921753f, 0.03310476616024971f, 0.03310476616024971f, 1.0f }; /* sRGB 0.8 0.2 0.2 */
const Colour cPrimeRed = { 1.0f, 0.0f, 0.0f, 1.0f }; /* sRGB 1 0 0 */
const Colour cBrightRed = { 1.0f, 0.31854677200317383f, 0.31854677200317383f, 1.0f }; /* sRGB 1 0.6 0.6 */
const Colour cOrange = { 0.7874122858047485f, 0.4479884207248688f, 0.010022825561463833f, 1.0f }; /* sRGB 0.9 0.7 0.1 */
// The blue component is small enough for the straight part of the sRGB curve: 0.03 / 12.92 is
// about 0.00232. Red and green take the power part.
const Colour cDarkOrange = { 0.6559306979179382f, 0.10048151016235352f, 0.0023219813592731953f, 1.0f }; /* sRGB 0.83 0.35 0.03 */
const Colour cGold = { 1.0f, 0.6738595366477966f, 0.0f, 1.0f }; /* sRGB 1 0.84 0 */
const Colour cYellow = { 0.6038273572921753f, 0.6038273572921753f, 0.0f, 1.0f }; /* sRGB 0.8 0.8 0 */
const Colour cMidnightBlue = { 0.010022825561463833f, 0.010022825561463833f, 0.13286831974983215f, 1.0f }; /* sRGB 0.1 0.1 0.4 */
const Colour cDarkBlue = { 0.010022825561463833f, 0.010022825561463833f, 0.31854677200317383f, 1.0f }; /* sRGB 0.1 0.1 0.6 */
const Colour cBlue = { 0.03310476616024971f, 0.03310476616024971f, 0.6038273572921753f, 1.0f }; /* sRGB 0.2 0.2 0.8 */
const Colour cLightBlue = { 0.13286831974983215f, 0.13286831974983215f, 1.0f, 1.0f }; /* sRGB 0.4 0.4 1 */
const Colour cPrimeBlue = { 0.0f, 0.0f, 1.0f, 1.0f }; /* sRGB 0 0 1 */
const Colour cCyan = { 0.0f, 1.0f, 1.0f, 1.0f }; /* sRGB 0 1 1 */
const Colour cDarkCyan = { 0.010022825561463833f, 0.13286831974983215f, 0.31854677200317383f, 1.0f }; /* sRGB 0.1 0.4 0.6 */
const Colour cPurple = { 0.7874122858047485f, 0.010022825561463833f, 0.7874122858047485f, 1.0f }; /* sRGB 0.9 0.1 0.9 */
const Colour cDarkPurple = { 0.4200332760810852f, 0.027211781591176987f, 0.36724647879600525f, 1.0f }; /* sRGB 0.68 0.18 0.64 */
const Colour cBrown = { 0.3069993257522583f, 0.06372379511594772f, 0.0f, 1.0f }; /* sRGB 0.59 0.28 0 */
const Colour cSilver = { 0.5225215554237366f, 0.5225215554237366f, 0.5225215554237366f, 1.0f }; /* sRGB 0.75 0.75 0.75 */
const Colour cAqua = { 0.0f, 0.5225215554237366f, 1.0f, 1.0f }; /* sRGB 0 0.75 1 */
// The one entry here that is not fully opaque. Its alpha is the float nearest to 0.4, stored
// without conversion because opacity is not a light level.
const Colour cTransBack = { 0.0f, 0.0f, 0.0f, 0.4000000059604645f }; /* sRGB 0 0 0 */
// Same numbers as cLightBlue but a separate object, so either can be retuned without moving the
// other. Code must not compare addresses to decide whether two colours look alike.
const Colour cHyperspaceLine = { 0.13286831974983215f, 0.13286831974983215f, 1.0f, 1.0f }; /* sRGB 0.4 0.4 1 */
const Colour cHyperspaceHiddenLine = { 0.7874122858047485f, 0.21404114365577698f, 0.010022825561463833f, 1.0f }; /* sRGB 0.9 0.5 0.1 */
const Colour cHyperspacePathStart = { 0.03968190774321556f, 0.11928018927574158f, 1.0f, 1.0f }; /* sRGB 0.22 0.38 1 */
const Colour cHyperspacePathReachable = { 0.17886750400066376f, 0.295699805021286f, 1.0f, 1.0f }; /* sRGB 0.46 0.58 1 */
const Colour cHyperspacePathUnreachable = { 1.0f, 0.19599418342113495f, 0.06372379511594772f, 1.0f }; /* sRGB 1 0.48 0.28 */
// From here many components are given as bytes over 255. 221/255 is about 0.867 in sRGB, which
// becomes about 0.723 in linear light.
const Colour cInert = { 0.7230551242828369f, 0.7230551242828369f, 0.7230551242828369f, 1.0f }; /* sRGB 221/255 221/255 221/255 */
const Colour cFriend = { 0.18116424977779388f, 0.19120168685913086f, 1.0f, 1.0f }; /* sRGB 118/255 121/255 255/255 */
const Colour cNeutral = { 0.7230551242828369f, 0.6038273572921753f, 0.18447498977184296f, 1.0f }; /* sRGB 221/255 204/255 119/255 */
const Colour cRestricted = { 0.31854677200317383f, 0.31854677200317383f, 0.03310476616024971f, 1.0f }; /* sRGB 0.6 0.6 0.2 */
const Colour cHostile = { 0.44520118832588196f, 0.03189603239297867f, 0.05780543014407158f, 1.0f }; /* sRGB 178/255 50/255 68/255 */
const Colour cJump = { 0.019382361322641373f, 0.5088813304901123f, 0.6444796919822693f, 1.0f }; /* sRGB 38/255 189/255 210/255 */
const Colour cHiddenJump = { 0.6444796919822693f, 0.023153366521000862f, 0.008568125776946545f, 1.0f }; /* sRGB 210/255 42/255 23/255 */
const Colour cMarkerNew = { 0.27049779891967773f, 0.5972017645835876f, 0.8148465752601624f, 1.0f }; /* sRGB 142/255 203/255 233/255 */
const Colour cMarkerNewHilight = { 0.43965718150138855f, 0.16513219475746155f, 0.06847816705703735f, 1.0f }; /* sRGB 177/255 113/255 74/255 */
const Colour cMarkerComputer = { 0.9646862745285034f, 1.0f, 0.37123769521713257f, 1.0f }; /* sRGB 251/255 255/255 164/255 */
const Colour cMarkerLow = { 0.8549926280975342f, 0.8549926280975342f, 0.006048833020031452f, 1.0f }; /* sRGB 238/255 238/255 18/255 */
const Colour cMarkerHigh = { 1.0f, 0.41788506507873535f, 0.11443537473678589f, 1.0f }; /* sRGB 255/255 173/255 95/255 */
const Colour cMarkerPlot = { 1.0f, 0.12743768095970154f, 0.14995978772640228f, 1.0f }; /* sRGB 255/255 100/255 108/255 */
const Colour cRadar_player = { 0.13286831974983215f, 1.0f, 0.7912979125976562f, 1.0f }; /* sRGB 102/255 255/255 230/255 */
// This and the next entry hold the same values as cWhite, yet each has its own name in col_names,
// so a lookup returns a different pointer for each.
const Colour cRadar_tPilot = { 1.0f, 1.0f, 1.0f, 1.0f }; /* sRGB 1 1 1 */
const Colour cRadar_tPlanet = { 1.0f, 1.0f, 1.0f, 1.0f }; /* sRGB 1 1 1 */
const Colour cRadar_weap = { 0.6038273572921753f, 0.03310476616024971f, 0.03310476616024971f, 1.0f }; /* sRGB 0.8 0.2 0.2 */
const Colour cRadar_hilight = { 0.31854677200317383f, 1.0f, 1.0f, 1.0f }; /* sRGB 0.6 1 1 */
const Colour cShield = { 0.03310476616024971f, 0.03310476616024971f, 0.6038273572921753f, 1.0f }; /* sRGB 0.2 0.2 0.8 */
const Colour cArmour = { 0.21404114365577698f, 0.21404114365577698f, 0.21404114365577698f, 1.0f }; /* sRGB 0.5 0.5 0.5 */
const Colour cEnergy = { 0.03310476616024971f, 0.6038273572921753f, 0.03310476616024971f, 1.0f }; /* sRGB 0.2 0.8 0.2 */
const Colour cFuel = { 0.7874122858047485f, 0.010022825561463833f, 0.13286831974983215f, 1.0f }; /* sRGB 0.9 0.1 0.4 */
const Colour cSlotSmall = { 0.7011018991470337f, 0.38642942905426025f, 0.005181516520678997f, 1.0f }; /* sRGB 218/255 167/255 16/255 */
const Colour cSlotMedium = { 0.48514994978904724f, 0.07818742096424103f, 0.0f, 1.0f }; /* sRGB 185/255 79/255 0/255 */
const Colour cSlotLarge = { 0.31398871541023254f, 0.0012141079641878605f, 0.0f, 1.0f }; /* sRGB 152/255 4/255 0/255 */
const Colour cSlotRequired = { 0.0f, 0.008568125776946545f, 0.08437620848417282f, 1.0f }; /* sRGB 0/255 23/255 82/255 */
const Colour cSlotExclusive = { 0.02518685907125473f, 0.04666508734226227f, 0.31398871541023254f, 1.0f }; /* sRGB 44/255 61/255 152/255 */
const Colour cSlotExclusiveLight = { 0.004024717025458813f, 0.023153366521000862f, 0.02955683507025242f, 1.0f }; /* sRGB 13/255 42/255 48/255 */
const Colour cSlotTyped = { 0.045186202973127365f, 0.07227185368537903f, 0.46207699179649353f, 1.0f }; /* sRGB 60/255 76/255 181/255 */
const Colour cSlotTypedLight = { 0.0802198201417923f, 0.7304607629776001f, 0.9822505712509155f, 1.0f }; /* sRGB 80/255 222/255 253/255 */
const Colour cSlotIrrelevant = { 0.0f, 0.0f, 0.0f, 1.0f }; /* sRGB 0 0 0 */
const Colour cSlotRelevant = { 0.06301001459360123f, 0.002124688820913434f, 0.0f, 1.0f }; /* sRGB 71/255 7/255 0/255 */
const Colour cSlotPrimary = { 0.13286831974983215f, 0.13286831974983215f, 1.0f, 1.0f }; /* sRGB 0.4 0.4 1 */
const Colour cSlotSecondary = { 0.01850022003054619f, 0.015208514407277107f, 0.40724021196365356f, 1.0f }; /* sRGB 37/255 33/255 171/255 */
// The cFont entries are tuned separately from the plain ones: this white is 0.95 in sRGB, not 1,
// while cFontGrey equals cGrey70.
const Colour cFontWhite = { 0.8900054097175598f, 0.8900054097175598f, 0.8900054097175598f, 1.0f }; /* sRGB 0.95 0.95 0.95 */
const Colour cFontGrey = { 0.4479884207248688f, 0.4479884207248688f, 0.4479884207248688f, 1.0f }; /* sRGB 0.7 0.7 0.7 */
const Colour cFontRed = { 1.0f, 0.13286831974983215f, 0.13286831974983215f, 1.0f }; /* sRGB 1 0.4 0.4 */
const Colour cFontGreen = { 0.2015562504529953f, 0.7605245113372803f, 0.06847816705703735f, 1.0f }; /* sRGB 124/255 226/255 74/255 */
const Colour cFontBlue = { 0.13286831974983215f, 0.31854677200317383f, 1.0f, 1.0f }; /* sRGB 0.4 0.6 1 */
const Colour cFontYellow = { 0.7011018991470337f, 0.5711248517036438f, 0.061246052384376526f, 1.0f }; /* sRGB 218/255 199/255 70/255 */
const Colour cFontPurple = { 0.7529422044754028f, 0.17144110798835754f, 0.7304607629776001f, 1.0f }; /* sRGB 225/255 115/255 222/255 */
const Colour cFontOrange = { 1.0f, 0.44520118832588196f, 0.07227185368537903f, 1.0f }; /* sRGB 255/255 178/255 76/255 */
// Equal to cInert, as cFontNeutral and cFontRestricted are to cNeutral and cRestricted. The
// friend, hostile and jump font colours differ from their plain counterparts, so a change to a
// plain colour does not carry over to its font colour.
const Colour cFontInert = { 0.7230551242828369f, 0.7230551242828369f, 0.7230551242828369f, 1.0f }; /* sRGB 221/255 221/255 221/255 */
const Colour cFontFriend = { 0.23839756846427917f, 0.2345505803823471f, 1.0f, 1.0f }; /* sRGB 134/255 133/255 255/255 */
const Colour cFontNeutral = { 0.7230551242828369f, 0.6038273572921753f, 0.18447498977184296f, 1.0f }; /* sRGB 221/255 204/255 119/255 */
const Colour cFontRestricted = { 0.31854677200317383f, 0.31854677200317383f, 0.03310476616024971f, 1.0f }; /* sRGB 0.6 0.6 0.2 */
const Colour cFontHostile = { 1.0f, 0.14995978772640228f, 0.19120168685913086f, 1.0f }; /* sRGB 255/255 108/255 121/255 */
const Colour cFontJump = { 0.0f, 0.3967552185058594f, 0.5088813304901123f, 1.0f }; /* sRGB 0/255 169/255 189/255 */
const Colour cFontHiddenJump = { 1.0f, 0.12743768095970154f, 0.05780543014407158f, 1.0f }; /* sRGB 255/255 100/255 68/255 */

/* clang-format on */

typedef struct NamedColour {
   // The constant's identifier without its leading "c": "Red" finds cRed, "cRed" finds nothing.
   const char   *name;
   // Points at the constant instead of copying it, so a colour's numbers live in one place.
   const Colour *col;
} NamedColour;

/* Whole run: the names col_fromName accepts, in the order it tries them. */
static const NamedColour col_names[] = {
   { "White", &cWhite },
   { "Grey90", &cGrey90 },
   { "Grey80", &cGrey80 },
   { "Grey70", &cGrey70 },
   { "Grey60", &cGrey60 },
   { "Grey50", &cGrey50 },
   { "Grey45", &cGrey45 },
   { "Grey40", &cGrey40 },
   { "Grey35", &cGrey35 },
   { "Grey30", &cGrey30 },
   { "Grey25", &cGrey25 },
   { "Grey20", &cGrey20 },
   { "Grey15", &cGrey15 },
   { "Grey10", &cGrey10 },
   { "Grey5", &cGrey5 },
   { "Black", &cBlack },
   { "DarkGreen", &cDarkGreen },
   { "Green", &cGreen },
   { "PrimeGreen", &cPrimeGreen },
   { "DarkRed", &cDarkRed },
   { "Red", &cRed },
   { "PrimeRed", &cPrimeRed },
   { "BrightRed", &cBrightRed },
   { "Orange", &cOrange },
   { "DarkOrange", &cDarkOrange },
   { "Gold", &cGold },
   { "Yellow", &cYellow },
   { "MidnightBlue", &cMidnightBlue },
   { "DarkBlue", &cDarkBlue },
   { "Blue", &cBlue },
   { "LightBlue", &cLightBlue },
   { "PrimeBlue", &cPrimeBlue },
   { "Cyan", &cCyan },
   { "DarkCyan", &cDarkCyan },
   { "Purple", &cPurple },
   { "DarkPurple", &cDarkPurple },
   { "Brown", &cBrown },
   { "Silver", &cSilver },
   { "Aqua", &cAqua },
   { "TransBack", &cTransBack },
   { "HyperspaceLine", &cHyperspaceLine },
   { "HyperspaceHiddenLine", &cHyperspaceHiddenLine },
   { "HyperspacePathStart", &cHyperspacePathStart },
   { "HyperspacePathReachable", &cHyperspacePathReachable },
   { "HyperspacePathUnreachable", &cHyperspacePathUnreachable },
   { "Inert", &cInert },
   { "Friend", &cFriend },
   { "Neutral", &cNeutral },
   { "Restricted", &cRestricted },
   { "Hostile", &cHostile },
   { "Jump", &cJump },
   { "HiddenJump", &cHiddenJump },
   { "MarkerNew", &cMarkerNew },
   { "MarkerNewHilight", &cMarkerNewHilight },
   { "MarkerComputer", &cMarkerComputer },
   { "MarkerLow", &cMarkerLow },
   { "MarkerHigh", &cMarkerHigh },
   { "MarkerPlot", &cMarkerPlot },
   { "Radar_player", &cRadar_player },
   { "Radar_tPilot", &cRadar_tPilot },
   { "Radar_tPlanet", &cRadar_tPlanet },
   { "Radar_weap", &cRadar_weap },
   { "Radar_hilight", &cRadar_hilight },
   { "Shield", &cShield },
   { "Armour", &cArmour },
   { "Energy", &cEnergy },
   { "Fuel", &cFuel },
   { "SlotSmall", &cSlotSmall },
   { "SlotMedium", &cSlotMedium },
   { "SlotLarge", &cSlotLarge },
   { "SlotRequired", &cSlotRequired },
   { "SlotExclusive", &cSlotExclusive },
   { "SlotExclusiveLight", &cSlotExclusiveLight },
   { "SlotTyped", &cSlotTyped },
   { "SlotTypedLight", &cSlotTypedLight },
   { "SlotIrrelevant", &cSlotIrrelevant },
   { "SlotRelevant", &cSlotRelevant },
   { "SlotPrimary", &cSlotPrimary },
   { "SlotSecondary", &cSlotSecondary },
   { "FontWhite", &cFontWhite },
   { "FontGrey", &cFontGrey },
   { "FontRed", &cFontRed },
   { "FontGreen", &cFontGreen },
   { "FontBlue", &cFontBlue },
   { "FontYellow", &cFontYellow },
   { "FontPurple", &cFontPurple },
   { "FontOrange", &cFontOrange },
   { "FontInert", &cFontInert },
   { "FontFriend", &cFontFriend },
   { "FontNeutral", &cFontNeutral },
   { "FontRestricted", &cFontRestricted },
   { "FontHostile", &cFontHostile },
   { "FontJump", &cFontJump },
   { "FontHiddenJump", &cFontHiddenJump },
};
// Derived from the array, so a new row is picked up without touching a count. The cast keeps the
// comparison with the int loop index signed. A colour that is defined but has no row cannot be
// found by name.
#define COL_NAMED_COUNT (int)( sizeof( col_names ) / sizeof( col_names[0] ) )

// Scans the table from the top and returns the first match, so a duplicate name further down would
// never be reached. The result points at a constant with static lifetime: callers must not free
// it, and must test for null before using it.
const Colour *col_fromName( const char *name )
{
   // strcasecmp may not be given a null pointer, so a null name skips the scan and ends in the
   // same warning as an unknown one. An empty name is scanned, matches no row and ends there too.
   if ( name != NULL ) {
      for ( int i = 0; i < COL_NAMED_COUNT; i++ )
         if ( strcasecmp( name, col_names[i].name ) == 0 )
            return col_names[i].col;
   }
   // Passing null to %s is undefined, hence the substitute text.
   WARN( "Unknown colour '%s'!", ( name != NULL ) ? name : "(null)" );
   return NULL;
}

// Decodes one sRGB component with the standard two-part curve. Nothing is clamped: an input above
// 1 gives a result above 1.
static double col_srgbToLinear( double c )
{
   // The factor is 1 / 12.92. Negative inputs also take this straight part, so pow never sees a
   // negative base. At the limit both parts give about 0.00313, so there is no visible step
   // between them.
   if ( c <= 0.04045 )
      return c * 0.07739938080495357;
   // The factor is 1 / 1.055. For 0.5 this is 0.555 / 1.055, about 0.526, and raised to 2.4 about
   // 0.214, the value stored in cGrey50.
   return pow( ( c + 0.055 ) * 0.9478672985781991, 2.4 );
}

// Inverse of col_srgbToLinear; the limits and constants of the two must stay matched or a round
// trip would drift.
static double col_linearToSrgb( double c )
{
   // The limit is the other function's limit seen from the linear side: 0.04045 / 12.92 is about
   // 0.0031308.
   if ( c <= 0.0031308 )
      return 12.92 * c;
   // Undoes the power part: 0.214 to the power 1 / 2.4 is about 0.526, times 1.055 is 0.555, less
   // 0.055 gives 0.5 again.
   return 1.055 * pow( c, 1.0 / 2.4 ) - 0.055;
}

// Run this once per colour, because the values carry no mark of which space they are in. A second
// call would darken 0.5 from 0.214 to about 0.038. The named constants are already linear and must
// not go through it.
void col_gammaToLinear( Colour *c )
{
   c->r = col_srgbToLinear( c->r );
   c->g = col_srgbToLinear( c->g );
   c->b = col_srgbToLinear( c->b );
}

// Works on a copy, so it can be given one of the read-only named colours.
Colour col_linearToGamma( const Colour *c )
{
   Colour out;
   out.r = col_linearToSrgb( c->r );
   out.g = col_linearToSrgb( c->g );
   out.b = col_linearToSrgb( c->b );
   // Out starts uninitialised, so alpha has to be copied explicitly even though it is not
   // converted.
   out.a = c->a;
   return out;
}

/*
 * The hue is taken modulo one full turn, so 360 degrees (or -120, or 480)
 * gives the same colour as its angle within [0, 360).  Without the wrap a
 * full turn would fall into the last sextant and come out magenta.
 */
void col_hsv2rgb( Colour *c, float h, float s, float v )
{
   // Held in sRGB terms until the end; both branches below must set all three.
   float r, g, b;

   // Only the upper end is capped: 1.5 is treated as 1, while a negative value passes through.
   if ( v > 1.f )
      v = 1.f;

   // Without saturation the colour is a grey and the hue has no effect, so the hue is not even
   // examined. Saturation is not clamped; callers keep it within 0 to 1, or p below would leave
   // the range 0 to v.
   if ( s == 0.f ) {
      r = g = b = v;
   } else {
      // An infinite or NaN hue would stay NaN through fmodf, and converting NaN to int is
      // undefined. Such a hue is treated as 0, which is red.
      if ( !isfinite( h ) )
         h = 0.f;
      // fmodf keeps the sign of its first argument: 480 becomes 120, but -120 stays -120 and needs
      // the addition below to become 240.
      h = fmodf( h, 360.f );
      if ( h < 0.f )
         h += 360.f;
      // Position on the colour circle in sextants of 60 degrees: 225 * 6 / 360 is 3.75, so i is 3
      // and f is 0.75.
      float hp = (float)( (double)( h * 6.f ) * ( 1.0 / 360.0 ) );
      int   i  = (int)floorf( hp );
      float f  = hp - (float)i;
      /* A hue just under a full turn may round up to the sextant boundary. */
      if ( i >= 6 ) {
         // Reached for instance with -0.00001 degrees: adding 360 rounds to exactly 360 in float,
         // so hp is 6. Starting again at sextant 0 with f at 0 gives the same colour as hue 0.
         i = 0;
         f = 0.f;
      }
      // The lowest channel. At hue 225 with s 0.5 and v 1, p is 0.5.
      float p = v * ( 1.f - s );
      // The falling channel, going from v down to p as f runs from 0 to 1; in the same example 1 -
      // 0.5 * 0.75 is 0.625.
      float q = v * ( 1.f - s * f );
      // The rising channel, going from p up to v; in the same example 1 - 0.5 * 0.25 is 0.875.
      float t = v * ( 1.f - s * ( 1.f - f ) );
      // In each sextant one channel stays at v, one at p and the third moves between them.
      // Neighbouring cases agree where they meet: case 0 ends with t equal to v, and case 1 starts
      // with q equal to v, both yellow.
      switch ( i ) {
      case 0:
         r = v, g = t, b = p;
         break;
      case 1:
         r = q, g = v, b = p;
         break;
      case 2:
         r = p, g = v, b = t;
         break;
      // Cyan to blue. Hue 225 lands here and gives 0.5, 0.625, 1 before conversion.
      case 3:
         r = p, g = q, b = v;
         break;
      case 4:
         r = t, g = p, b = v;
         break;
      // Sextant 5, magenta back to red. Writing it as default means r, g and b are assigned on
      // every path.
      default:
         r = v, g = p, b = q;
         break;
      }
   }

   // The example 0.5, 0.625, 1 is stored as about 0.214, 0.349, 1. Alpha is not written, so a
   // caller filling a fresh Colour must set it separately.
   c->r = col_srgbToLinear( r );
   c->g = col_srgbToLinear( g );
   c->b = col_srgbToLinear( b );
}

// Mixes the stored values directly, which are linear light for the named colours: white over black
// at 0.25 gives 0.25, which is about 0.54 in sRGB. Each channel is read before it is written and
// not read again, so out may be the same object as fg or bg.
void col_blend( Colour *out, const Colour *fg, const Colour *bg, float alpha )
{
   out->r = fg->r * alpha + bg->r * ( 1.f - alpha );
   out->g = fg->g * alpha + bg->g * ( 1.f - alpha );
   out->b = fg->b * alpha + bg->b * ( 1.f - alpha );
   // Alpha is interpolated like the other channels and does not weight them: cWhite over
   // cTransBack at 0.5 gives 0.5 * 1 + 0.5 * 0.4, or 0.7.
   out->a = fg->a * alpha + bg->a * ( 1.f - alpha );
}
