/*
 * Fixture packs whose figures take one value each, flown through a fight
 * and a jump.  Every door is a figure of the bundled Skiff (an element or
 * an attribute of its class file) or of a pair of star systems and their
 * jump points; each case writes the door's file with the value into a
 * fresh overlay of the bundled pack, under a name of its own.  The pack is
 * loaded once for all the cases, and each case then flies: the player in
 * the case's ship jumps into the case's system, two of the case's ships
 * shoot each other beside the player (projectiles meet hulls: collision
 * polygons), and frames are drawn (jump points, planets and sprites:
 * sprite clipping).  The sanitizer build stops at the first overflow.
 */
#pragma once

#include <math.h>
#include <physfs.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "array.h"
#include "asteroid.h"
#include "camera.h"
#include "commodity.h"
#include "damagetype.h"
#include "faction.h"
#include "log.h"
#include "outfit.h"
#include "pilot.h"
#include "qxml.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "render.h"
#include "ship.h"
#include "slots.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"
#include "testutil.h"
#include "weapon.h"

namespace {

/* Where a figure sits: an element's text, or an attribute of the first
 * element of that name; and the range it is held within. */
struct FigureDoor {
   const char *kind; /* "ship" (the Skiff's file) or "system" (the case system's) */
   const char *element;
   const char *attr; /* null: the element's text */
   double      lo, least, hi; /* least: the smallest figure above 0 */
   bool        needed;        /* 0 is warned as a missing element */
};

#define FIGURE_ANY -XML_FIGURE_MAX, 0., XML_FIGURE_MAX
#define FIGURE_POS 0., 0., XML_FIGURE_MAX
#define FIGURE_COORD -XML_COORD_MAX, 0., XML_COORD_MAX
#define FIGURE_LENGTH 0., 0., XML_COORD_MAX

/* Every figure of the Skiff's file and of a system with a jump point. */
static const FigureDoor figure_doors[] = {
   { "ship", "thrust", NULL, FIGURE_POS, false },
   { "ship", "turn", NULL, FIGURE_POS, false },
   { "ship", "speed", NULL, FIGURE_POS, false },
   { "ship", "absorb", NULL, 0., 0., 100., false },
   { "ship", "armour", NULL, FIGURE_POS, true },
   { "ship", "armour_regen", NULL, FIGURE_ANY, false },
   { "ship", "shield", NULL, FIGURE_POS, false },
   { "ship", "shield_regen", NULL, FIGURE_ANY, false },
   { "ship", "energy", NULL, FIGURE_POS, false },
   { "ship", "energy_regen", NULL, FIGURE_ANY, false },
   { "ship", "mass", NULL, 0., 1., XML_FIGURE_MAX, true },
   { "ship", "cpu", NULL, FIGURE_POS, false },
   { "ship", "fuel", NULL, FIGURE_POS, false },
   { "ship", "fuel_consumption", NULL, FIGURE_POS, true },
   { "ship", "fuel_regen", NULL, FIGURE_ANY, false },
   { "ship", "cargo", NULL, FIGURE_POS, false },
   { "ship", "rdr_range", NULL, FIGURE_POS, true },
   { "ship", "rdr_jump_range", NULL, FIGURE_POS, true },
   { "ship", "time_mod", NULL, 0., 0.01, 100., true },
   { "ship", "rdr_scale", NULL, 0., 0., 100., true },
   { "ship", "GFX", "size", FIGURE_LENGTH, false },
   { "ship", "trail_generator", "x", FIGURE_COORD, false },
   { "ship", "trail_generator", "y", FIGURE_COORD, false },
   { "ship", "trail_generator", "h", FIGURE_COORD, false },
   { "ship", "weapon", "x", FIGURE_COORD, false },
   { "ship", "weapon", "y", FIGURE_COORD, false },
   { "ship", "weapon", "h", FIGURE_COORD, false },
   { "system", "x", NULL, FIGURE_COORD, false },
   { "system", "y", NULL, FIGURE_COORD, false },
   { "system", "radius", NULL, FIGURE_LENGTH, true },
   { "system", "pos", "x", FIGURE_COORD, false },
   { "system", "pos", "y", FIGURE_COORD, false },
   { "system", "jump_radius", NULL, FIGURE_LENGTH, false },
   /* Every figure of the kind at once. */
   { "ship", "*", NULL, 0., 0., 0., false },
   { "system", "*", NULL, 0., 0., 0., false },
};

#undef FIGURE_ANY
#undef FIGURE_POS
#undef FIGURE_COORD
#undef FIGURE_LENGTH

/* A system file: its figures in place of the marks; "jump_radius" is the
 * jump point's "radius" (renamed when written). */
static const char figure_systemTemplate[] =
   "<?xml version='1.0' encoding='UTF-8'?>\n"
   "<ssys name=\"%NAME%\">\n"
   " <general>\n  <radius>8000</radius>\n  <stars>100</stars>\n </general>\n"
   " <pos>\n  <x>-5000</x>\n  <y>-5000</y>\n </pos>\n"
   " <jumps>\n  <jump target=\"%TARGET%\">\n   <pos x=\"3000\" y=\"-1500\"/>\n"
   "   <jump_radius>200</jump_radius>\n  </jump>\n </jumps>\n"
   "</ssys>\n";

/* Text with the value in place of the door's figure (of the first element
 * of that name); empty when the door is not in the text. */
inline std::string figure_put( std::string text, const FigureDoor &d, const std::string &value )
{
   std::string open = std::string( "<" ) + d.element;
   size_t      at   = text.find( open + ( d.attr != NULL ? " " : ">" ) );
   if ( at == std::string::npos )
      return "";
   if ( d.attr == NULL ) {
      size_t from = at + open.size() + 1;
      size_t to   = text.find( "</", from );
      text.replace( from, to - from, value );
   } else {
      size_t end  = text.find( '>', at );
      std::string key = std::string( " " ) + d.attr + "=\"";
      size_t from = text.find( key, at );
      if ( from == std::string::npos || from > end )
         return "";
      from += key.size();
      text.replace( from, text.find( '"', from ) - from, value );
   }
   return text;
}

/* Text with the value in every figure of the kind the door's is (all of
 * them for a door "*"). */
inline std::string figure_putAll( std::string text, const FigureDoor &d, const std::string &value )
{
   if ( strcmp( d.element, "*" ) != 0 )
      return figure_put( text, d, value );
   for ( const FigureDoor &o : figure_doors )
      if ( strcmp( o.kind, d.kind ) == 0 && strcmp( o.element, "*" ) != 0 )
         text = figure_put( text, o, value );
   return text;
}

inline std::string figure_replaceAll( std::string s, const std::string &a, const std::string &b )
{
   for ( size_t at = s.find( a ); at != std::string::npos; at = s.find( a, at + b.size() ) )
      s.replace( at, a.size(), b );
   return s;
}

/* One case: the value at one door, flown in its own ship and system. */
struct FigureCase {
   FigureDoor  door;
   std::string value;
   std::string ship;   /* the class flown */
   std::string system; /* the system jumped into */
   std::string file;   /* the file the figure is in */
};

/*
 * Writes the overlay for values × doors into dir: a ship class file per ship
 * door, a system per system door, and one gate system "Figure Gate" with a
 * jump to each of them (and a plain case system for the ship doors).
 */
inline std::vector<FigureCase> figure_writePack( const std::string &dir,
                                                 const std::vector<std::string> &values )
{
   /* The Skiff's graphics element with its (optional) model size. */
   std::string skiff = figure_replaceAll(
      testutil_readFile( KELVARAN_SOURCE_DIR "/dat/ships/skiff.xml" ), "<GFX ", "<GFX size=\"1\" " );
   std::vector<FigureCase> cases;
   std::vector<std::string> systems = { "Figure Plain" };
   int n = 0;
   for ( const std::string &v : values )
      for ( const FigureDoor &d : figure_doors ) {
         FigureCase c{ d, v, "Skiff", "Figure Plain", "" };
         std::string tag = "Figure " + std::to_string( n );
         std::string fn  = "figure_" + std::to_string( n++ ) + ".xml";
         if ( strcmp( d.kind, "ship" ) == 0 ) {
            std::string text = figure_putAll( skiff, d, v );
            text             = figure_replaceAll( text, "name=\"Skiff\"", "name=\"" + tag + "\"" );
            c.ship           = tag;
            c.file           = "ships/" + fn;
            testutil_writeFile( dir + "/" + c.file, text );
         } else {
            std::string text = figure_putAll( figure_systemTemplate, d, v );
            text             = figure_replaceAll( text, "%NAME%", tag );
            text             = figure_replaceAll( text, "%TARGET%", "Figure Gate" );
            text             = figure_replaceAll( text, "jump_radius", "radius" );
            c.system         = tag;
            c.file           = "ssys/" + fn;
            testutil_writeFile( dir + "/" + c.file, text );
            systems.push_back( tag );
         }
         cases.push_back( c );
      }
   std::string plain = figure_replaceAll( figure_systemTemplate, "%NAME%", "Figure Plain" );
   plain             = figure_replaceAll( plain, "%TARGET%", "Figure Gate" );
   testutil_writeFile( dir + "/ssys/figure_plain.xml",
                       figure_replaceAll( plain, "jump_radius", "radius" ) );
   std::string gate = "<?xml version='1.0' encoding='UTF-8'?>\n<ssys name=\"Figure Gate\">\n"
                      " <general>\n  <radius>8000</radius>\n  <stars>100</stars>\n </general>\n"
                      " <pos>\n  <x>-5100</x>\n  <y>-5100</y>\n </pos>\n <jumps>\n";
   for ( const std::string &s : systems )
      gate += "  <jump target=\"" + s + "\">\n   <pos x=\"0\" y=\"0\"/>\n  </jump>\n";
   gate += " </jumps>\n</ssys>\n";
   testutil_writeFile( dir + "/ssys/figure_gate.xml", gate );
   return cases;
}

/* What of the game a flight needs: the pack's catalogues and universe,
 * without missions, events or AI (the fighters are steered here). */
inline void figure_load( void )
{
   sp_load();
   commodity_load();
   spfx_load();
   dtype_load();
   outfit_load();
   ships_load();
   factions_load();
   planets_load();
   if ( asteroidTypes_load() >= 0 && systems_load() >= 0 )
      space_load();
}

/* Marks every jump of the current system known, so that it is drawn. */
inline void figure_knowJumps( void )
{
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      jp_setFlag( &cur_system->jumps[i], JP_KNOWN );
}

/* One frame of dt real seconds, as the main loop makes it: the game's
 * steps for that time scaled by the game speed (which the player's ship's
 * time constant sets), and a frame drawn. */
inline void figure_step( double dt, bool draw )
{
   qorv_updateSplit( dt, dt_mod * dt, update_routine );
   if ( draw )
      render_all( dt_mod * dt, dt );
}

/* Makes the player a pilot of the ship in the current system; 0 when it
 * could not be made. */
inline int figure_player( const Ship *ship, const Vec2 *pos )
{
   char flags[PILOT_FLAGS_MAX] = {};
   flags[PILOT_PLAYER]         = 1;
   pilot_create( ship, "Figure", FACTION_PLAYER, NULL, 0., pos, NULL, flags, 0, -1 );
   if ( player.p == NULL )
      return 0;
   player_rmFlag( PLAYER_CREATING );
   cam_setTargetPilot( player.p->id, 0 );
   /* The game speed follows the ship, as after a take-off or a jump. */
   player_autonavResetSpeed();
   return 1;
}

/* A chase beside the player (or where it was), all at full thrust, frames
 * drawn: the one behind shoots the one ahead, whose speed its bolts add
 * to.  Every pilot is gone afterwards. */
inline void figure_fight( const Ship *ship )
{
   Vec2 here;
   vect_cset( &here, 0., 0. );
   if ( player.p != NULL )
      here = player.p->solid->pos;
   int64_t a = faction_get( "Kelvar Concord" ), b = faction_get( "Drift Raiders" );
   Vec2    pa, pb;
   vect_cset( &pa, here.x - 60., here.y + 80. );
   vect_cset( &pb, here.x + 60., here.y + 80. );
   char    none[PILOT_FLAGS_MAX] = {};
   unsigned int ids[2] = { pilot_create( ship, "A", a, NULL, 0., &pa, NULL, none, 0, -1 ),
                           pilot_create( ship, "B", b, NULL, 0., &pb, NULL, none, 0, -1 ) };
   player_accel( 1. );
   for ( int k = 0; k < 60; k++ ) {
      for ( unsigned int id : ids ) {
         Pilot *p = pilot_get( id );
         if ( p == NULL )
            continue;
         p->solid->thrust = p->thrust;
         for ( int i = 0; i < array_size( p->outfits ); i++ )
            if ( p->outfits[i]->outfit != NULL && outfit_isBolt( p->outfits[i]->outfit ) )
               pilot_shootWeapon( p, p->outfits[i], 0. );
      }
      figure_step( 1. / 30., k % 10 == 0 );
   }
   player_accel( 0. );
   weapon_clear();
   pilots_free();
   player.p = NULL;
   dt_mod   = 1.;
}

/*
 * Flies the cases: the player in each case's ship fights beside two more
 * of them in a plain system; for each system case the player (in a plain
 * Skiff) jumps from the gate into the case's system, where the arrival is
 * placed by its jump point, and fights there.  0 when every case flew (an
 * overflow stops the sanitizer build), else the index of the case + 1.
 */
inline int figure_flyAll( const std::vector<FigureCase> &cases )
{
   StarSystem *gate  = system_get( "Figure Gate" );
   const Ship *plain = ship_get( "Skiff" );
   if ( gate == NULL || plain == NULL || system_get( "Figure Plain" ) == NULL )
      return (int)cases.size() + 1;
   player.speed = 1.; /* as a new game has it */
   space_init( "Figure Plain" );
   figure_knowJumps();
   for ( size_t k = 0; k < cases.size(); k++ ) {
      const FigureCase &c = cases[k];
      /* Where an overflow stops the child shows in its output. */
      fprintf( stderr, "flying %s with %s %s %s\n", c.file.c_str(), c.door.element,
               c.door.attr != NULL ? c.door.attr : "", c.value.c_str() );
      const Ship *ship = ship_get( c.ship.c_str() );
      StarSystem *to   = system_get( c.system.c_str() );
      if ( ship == NULL || to == NULL )
         return (int)k + 1;
      Vec2 origin;
      vect_cset( &origin, 0., 0. );
      if ( ship != plain ) {
         if ( !figure_player( ship, &origin ) )
            return (int)k + 1;
         figure_fight( ship );
         continue;
      }
      int jump = -1;
      for ( int i = 0; i < array_size( gate->jumps ); i++ )
         if ( gate->jumps[i].target == to )
            jump = i;
      cur_system = gate;
      if ( jump < 0 || !figure_player( plain, &origin ) )
         return (int)k + 1;
      player.p->nav_hyperspace = jump;
      player_jumpArrive();
      if ( player.p != NULL )
         player_autonavResetSpeed();
      figure_knowJumps();
      figure_fight( plain );
   }
   return 0;
}

} // namespace
