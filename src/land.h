/*
 * Landing: the landed state, the landing window "wdwLand" with one tab per
 * planet service, the main tab, free refuelling, take-off and the refusal
 * dialogue the trading tabs share.
 */
#pragma once

#include "space.h"

#include "land_bar.h"

/* Tab kinds of the landing window, in tab order. */
enum {
   LAND_WINDOW_MAIN      = 0,
   LAND_WINDOW_BAR       = 1,
   LAND_WINDOW_MISSION   = 2,
   LAND_WINDOW_OUTFITS   = 3,
   LAND_WINDOW_SHIPYARD  = 4,
   LAND_WINDOW_EQUIPMENT = 5,
   LAND_WINDOW_COMMODITY = 6,
   LAND_NUMWINDOWS       = 7,
};

/* Bits of land_generated: which tab contents exist. */
#define LAND_GEN_BAR       0x2
#define LAND_GEN_MISSION   0x4
#define LAND_GEN_OUTFITS   0x8
#define LAND_GEN_SHIPYARD  0x10
#define LAND_GEN_EQUIPMENT 0x20
#define LAND_GEN_COMMODITY 0x40

/* Nonzero while the player is landed (per game). */
extern int landed;
/* The planet the player is landed on, or null (per landing). */
extern Planet *land_planet;
/* Nonzero once the landing window is completely built (per landing). */
extern int land_loaded;
/* Which tab contents exist: LAND_GEN_* bits (per landing). */
extern int land_generated;
/* Window id of "wdwLand", 0 when none (per landing). */
extern unsigned int land_wid;
/* A script asked to take off; honoured after the current landing action. */
extern int land_takeoff;
/* Window close callbacks still to ignore while the window is rebuilt. */
extern int land_regen;
/* 1 while the shown tab is being refreshed. */
extern int updating_tabs;

/* Lands the player on a planet (load: a saved game is being restored). */
void land( Planet *p, int load );
/* The landing window's size on a screen of sw × sh; -1 takes the whole screen. */
void land_windowSize( int sw, int sh, int *w, int *h );
/* (Re)builds the landing window; rebuild reopens the tab last shown. */
void land_genWindows( int load, int rebuild );
/* The window of a tab kind, 0 when the planet lacks it. */
unsigned int land_getWid( int window );
/* Refreshes the tab that is shown (only while landed). */
void land_updateTabs( void );
/* Shows the tab of a kind as a script asks (LAND_WINDOW_*); 0 when the
 * planet lacks it, 1 when shown. */
int land_setWindow( int window );
/* The tab widget's change callback. */
void land_changeTab( unsigned int wid, const char *name, int old, int tab );
/* Refreshes the main tab's texts. */
void land_updateMainTab( void );
/* Fills the flown ship's tank for free when the planet refuels. */
void land_refuel( void );
/* The "&Take Off" button of every tab. */
void land_buttonTakeoff( unsigned int wid, const char *name );
/* Leaves the planet; delay advances the clock by the ship's take-off time. */
void takeoff( int delay );
/* Drops the landed state. */
void land_cleanup( void );
/* 1 when the action of type on the named item is refused (the reasons were shown), else 0. */
int land_errDialogue( const char *name, const char *type );
/* Adds one reason to the refusal list. */
void land_errDialogueBuild( const char *fmt, ... )
   __attribute__( ( format( printf, 1, 2 ) ) );
/* Runs a trade hook (outfit or commodity bought or sold) with the goods' name and amount. */
void land_tradeHook( const char *stack, const char *name, int q );
/* The refusal list gathered so far, or null when empty. */
const char *land_errList( void );
/* Empties the refusal list. */
void land_errClear( void );
/* The main tab's snapshot button. */
void spaceport_saveSnapshot( unsigned int wid, const char *name );
/* The population as shown on the main tab ("2.5×10¹⁰") into buf. */
void land_populationText( char *buf, size_t len, uint64_t population );
