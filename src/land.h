/*
 * Landing: the landed state and the landing window.  Nothing lands yet.
 */
#pragma once

#include "space.h"

/* Nonzero while the player is landed. */
extern int landed;
/* The planet the player is landed on, or null. */
extern Planet *land_planet;
/* Nonzero once the landing window is built. */
extern int land_loaded;

/* A script asked to take off; honoured after the current landing action. */
extern int land_takeoff;

/* Lands the player on a planet. */
void land( Planet *p, int load );
/* Refreshes the landing window's tabs after the player's cargo changed. */
void land_updateTabs( void );
/* Leaves the planet; delay advances the clock by the ship's take-off time. */
void takeoff( int delay );
/* Leaves the landed state. */
void land_cleanup( void );
/* Regenerates the spaceport bar's list of the landing window. */
void bar_genList( unsigned int wid );

/* Tabs built during this landing (bits of the services). */
extern unsigned int land_generated;
/* Fills the flown ship's fuel for free. */
void land_refuel( void );
/* The take-off button action of the landing tabs. */
void land_buttonTakeoff( unsigned int wid, const char *str );
/* 1 when the action type on the named item is refused (the reasons were shown), else 0. */
int land_errDialogue( const char *name, const char *type );
/* Adds one reason to the refusal list. */
void land_errDialogueBuild( const char *fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );
