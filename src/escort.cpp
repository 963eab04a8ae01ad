/*
 * Escorts.  A leader lists its escorts by id; orders reach them as AI
 * messages, so an escort that died in the meantime is simply skipped.
 */
#include "escort.h"

#include <stdio.h>
#include <string.h>

#include "array.h"
#include "faction.h"
#include "gettext.h"
#include "pilot_hook.h"
#include "pilot_outfit.h"

// Creates escorts and keeps the leader's list of them by pilot id, not by pointer. escort_create
// makes the pilot, passes the leader's bay stats on to a fighter and, when asked, appends an entry
// that owns a copy of the ship name. escort_command looks each id up again before sending.
// escort_rmList, which escort_forget also uses for entries that are not kept, frees the name and
// closes the gap.
unsigned int escort_create( Pilot *p, const char *ship, const Vec2 *pos, const Vec2 *vel,
                            double dir, int type, int add, int dockslot )
{
   const Ship *s = ship_get( ship );
   if ( s == NULL )
      return 0;

   char flags[PILOT_FLAGS_MAX];
   memset( flags, 0, sizeof( flags ) );
   if ( p->faction == FACTION_PLAYER ) {
      flags[PILOT_NOJUMP]  = 1;
      flags[PILOT_PERSIST] = 1;
   }
   if ( type == ESCORT_TYPE_BAY )
      flags[PILOT_CARRIED] = 1;

   char name[1024];
   snprintf( name, sizeof( name ), _( "Escort %s" ), _( s->name ) );
   unsigned int e = pilot_create( s, name, p->faction, "escort", dir, pos, vel, flags,
                                  p->id, dockslot );
   if ( e == 0 )
      return 0;

   /* Fighters take after their carrier's bay stats. */
   Pilot *pe = pilot_get( e );
   // The factors multiply what the fighter already has: a launch_damage of 1.1 with an fbay_damage
   // of 1.2 becomes 1.32. pilot_calcStats must follow, since only the intrinsic stats change here.
   if ( type == ESCORT_TYPE_BAY && pe != NULL ) {
      const ShipStats *ls = &p->stats;
      ShipStats       *fs = &pe->intrinsic_stats;
      fs->launch_damage *= ls->fbay_damage;
      fs->fwd_damage *= ls->fbay_damage;
      fs->tur_damage *= ls->fbay_damage;
      fs->armour_mod *= ls->fbay_health;
      fs->shield_mod *= ls->fbay_health;
      fs->speed_mod *= ls->fbay_movement;
      fs->turn_mod *= ls->fbay_movement;
      fs->thrust_mod *= ls->fbay_movement;
      pilot_calcStats( pe );
   }

   if ( add ) {
      if ( p->escorts == NULL )
         p->escorts = array_create( Escort );
      Escort *esc  = &array_grow( &p->escorts );
      esc->ship    = strdup( ship );
      esc->type    = type;
      esc->id      = e;
      esc->persist = 1;
   }
   return e;
}

int escort_forget( Pilot *leader, unsigned int id )
{
   // The first entry with the id decides. With persist set, as escort_create leaves it, the entry
   // stays and the result is 0.
   for ( int i = 0; leader != NULL && i < array_size( leader->escorts ); i++ )
      if ( leader->escorts[i].id == id )
         return leader->escorts[i].persist ? 0 : escort_rmList( leader, id );
   return 0;
}

int escort_command( const Pilot *parent, const char *cmd, int index )
{
   // 1 tells of an empty list only; a list whose pilots are all gone still gives 0.
   if ( array_size( parent->escorts ) == 0 )
      return 1;
   for ( int i = 0; i < array_size( parent->escorts ); i++ ) {
      Pilot *e = pilot_get( parent->escorts[i].id );
      if ( e != NULL )
         pilot_msg( parent, e, cmd, index );
   }
   return 0;
}

int escort_rmList( Pilot *leader, unsigned int id )
{
   for ( int i = 0; leader != NULL && i < array_size( leader->escorts ); i++ ) {
      if ( leader->escorts[i].id != id )
         continue;
      free( leader->escorts[i].ship );
      // Erasing shifts the later entries down, so the walk ends here and at most one entry goes
      // per call.
      array_erase( &leader->escorts, &leader->escorts[i], &leader->escorts[i + 1] );
      return 1;
   }
   return 0;
}
