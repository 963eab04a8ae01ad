/*
 * Sensors and target queries: who detects whom, how well a tracking weapon
 * follows a target, the nearest target or enemy, a leader's followers,
 * leading a moving target and where a new pilot enters the system.  Every
 * query is read-only and cheap enough to run every frame.
 */
#pragma once

#include <stdint.h>

#include "pilot.h"
#include "space.h"

/* 1 when p detects target, -1 when only as an unidentified blip, 0 when not at all. */
int pilot_inRangePilot( const Pilot *p, const Pilot *target );
/* The product of a pilot's temperature term and its signature stat: how far others detect it, as a factor of their radar range. */
double pilot_signature( const Pilot *t );
/* A distance beyond which p detects nothing but the pilots seen from any distance, for searches through the pilot grid; -1 when the grid cannot answer. */
double pilot_detectReach( const Pilot *p );
/* A distance beyond which no pilot detects p or is detected by it, but for the pilots seen from any distance; -1 when the grid cannot answer. */
double pilot_mutualReach( const Pilot *p );
/* 1 when p detects the planet of the current system with that index. */
int pilot_inRangePlanet( const Pilot *p, int target );
/* How completely a tracking weapon with those tracking distances follows the target, 0 to 1. */
double pilot_weaponTrack( const Pilot *p, const Pilot *target, double trackmin,
                          double trackmax );
/* The nearest valid target to (x, y): writes its id (1 for none) and returns its squared distance (0 for none). */
double pilot_getNearestPos( const Pilot *p, unsigned int *tp, double x, double y,
                            int include_all );
/* True when t is an enemy p may fight: hostile by relations, not gone, disabled or invincible, and fully detected. */
int pilot_validEnemy( const Pilot *p, const Pilot *t );
/* The id of the nearest enemy p detects fully, 0 when there is none. */
unsigned int pilot_getNearestEnemy( const Pilot *p );
/* The ids of p's escorts and, recursively, of theirs; the caller frees the array. */
unsigned int *pilot_getRecursiveFollowers( const Pilot *p );
/* Chooses where a new pilot of the faction enters the current system: a position, a planet to take off from or a jump to arrive through. */
void pilot_choosePoint( Vec2 *vp, Planet **planet, JumpPoint **jump, int64_t lf,
                        int ignore_rules, int guerilla );
