/*
 * Gatherables: commodities floating in the current system, scattered by
 * exploding asteroids or put there by scripts, that drift, age away, and
 * are scooped up by ships flying over them.
 */
#pragma once

#include "commodity.h"
#include "vec2.h"

struct Pilot_;

/* Adds a gatherable to the current system; its index in gatherable_stack. */
int gatherable_init( Commodity *com, const Vec2 *pos, const Vec2 *vel, double lifetime,
                     int qtt );
/* Ages and moves every gatherable, removing those whose time is up. */
void gatherable_update( double dt );
/* Lets a pilot scoop up every gatherable within reach of its hull. */
void gatherable_gather( struct Pilot_ *p );
