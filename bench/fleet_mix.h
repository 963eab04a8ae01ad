/*
 * The ships the crowded-system benchmarks spawn: a mix of the pack's
 * fleets, as a busy border system would hold them.
 */
#pragma once

struct FleetKind {
   const char *faction, *ship;
};

inline constexpr FleetKind FLEET_MIX[] = {
   { "Kelvar Concord", "Warden" },    { "Kelvar Concord", "Lanner" },
   { "Free Traders", "Packrat" },     { "Free Traders", "Drover" },
   { "Drift Raiders", "Hammerhead" }, { "Drift Raiders", "Kestrel" },
   { "Independent", "Solace" },       { "Independent", "Gnat" },
};
inline constexpr int FLEET_MIX_N = sizeof( FLEET_MIX ) / sizeof( FLEET_MIX[0] );
