/*
 * Escorts: the pilots that follow a leader, hired or launched from its
 * fighter bays.
 */
#pragma once

#include "pilot.h"

/* Creates an escort of the leader from a ship class name, listing it when add is set; its id, 0 when none was made. */
unsigned int escort_create( Pilot *p, const char *ship, const Vec2 *pos, const Vec2 *vel,
                            double dir, int type, int add, int dockslot );
/* Removes the escort entry of id from the leader's list; 1 when there was one. */
int escort_rmList( Pilot *leader, unsigned int id );
/* Forgets a freed escort in its leader's list, unless the entry is one the
 * leader launches anew (a kept escort); 1 when an entry went. */
int escort_forget( Pilot *leader, unsigned int id );
/* Sends an order (with the script value at index, 0 for none) to every escort; 1 when there are none. */
int escort_command( const Pilot *parent, const char *cmd, int index );
