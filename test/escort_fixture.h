/*
 * What the whole-game escort checks read of an escort's mind: the standing
 * order the escort AI keeps in its memory, and the task it is on.
 */
#pragma once

#include <string.h>

#include <string>

#include "ai.h"
#include "pilot.h"
#include "qlua.h"

/* mem.order of a pilot's AI ("" for none, "gone" when it no longer exists). */
inline std::string escort_order( unsigned int id )
{
   Pilot *p = pilot_get( id );
   if ( p == NULL || p->ai == NULL )
      return "gone";
   qlua_getenv( p->ai->env, "__mem" );
   lua_rawgeti( qorvL, -1, p->id );
   lua_getfield( qorvL, -1, "order" );
   std::string s = lua_isstring( qorvL, -1 ) ? lua_tostring( qorvL, -1 ) : "";
   lua_pop( qorvL, 3 );
   return s;
}

/* The pilot's current task is that one. */
inline bool escort_doing( unsigned int id, const char *task )
{
   Pilot *p = pilot_get( id );
   Task  *t = ( p != NULL ) ? ai_curTask( p ) : NULL;
   return t != NULL && strcmp( t->name, task ) == 0;
}

/* The pilot is fighting that one. */
inline bool escort_fighting( unsigned int id, unsigned int target )
{
   Pilot *p = pilot_get( id );
   return escort_doing( id, "attack" ) && p->target == target;
}
