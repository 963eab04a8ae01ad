/*
 * What the ship computer's files share: page builders and refreshers of
 * the tabs, and small helpers of the window.
 */
#pragma once

#include <stddef.h>

struct Pilot_;

/* 1 while the window refreshes itself. */
extern int info_updating;

/* The 180 × 30 "Close" button of a page, named as the page wants. */
void info_addClose( unsigned int page, const char *name );
/* "%d jump(s)" of fuel left, or "∞ jumps". */
void info_jumpsText( char *buf, size_t size, const struct Pilot_ *p );
/* A standing rounded to the nearest integer, halves away from zero. */
int info_roundStanding( double s );
/* Fills the ship tab's texts. */
void ship_update( unsigned int wid );

/* Weapons tab: builds the page; rebuilds the set list. */
void weapons_open( unsigned int wid );
void weapons_genList( unsigned int wid );

/* Cargo tab: builds the page; rebuilds the list; shows the selected cargo. */
void cargo_open( unsigned int wid );
void cargo_genList( unsigned int wid );
void cargo_update( unsigned int wid, const char *str );
/* Jettisons the selected cargo (button action). */
void cargo_jettison( unsigned int wid, const char *str );

/* Missions tab: builds the page; rebuilds the list; shows the selected mission. */
void mission_menu_open( unsigned int wid );
void mission_menu_genList( unsigned int wid, int first );
void mission_menu_update( unsigned int wid, const char *str );
/* Aborts the selected mission after asking (button action). */
void mission_menu_abort( unsigned int wid, const char *str );

/* Ship log tab: builds the page; rebuilds both lists; forgets its state. */
void shiplog_menu_open( unsigned int wid );
void shiplog_menu_genList( unsigned int wid, int first );
void shiplog_menu_reset( void );
/* "View Entry" and "Add Entry" actions. */
void info_shiplogView( unsigned int wid, const char *str );
void info_shiplogAdd( unsigned int wid, const char *str );
