/*
 * The spaceport bar tab: the news and the portraits of the characters
 * present during this landing.
 */
#pragma once

/* Builds the bar tab in the window. */
void bar_open( unsigned int wid );
/* (Re)builds the portrait array; a wid of 0 finds the bar tab. */
void bar_genList( unsigned int wid );
/* Shows the selected entry. */
void bar_update( unsigned int wid, const char *name );
/* Approaches the selected character. */
void bar_approach( unsigned int wid, const char *name );
/* The bar tab's close callback. */
void bar_close( unsigned int wid, const char *name );
/* Rebuilds the portrait array when landed with a built bar tab. */
void bar_regen( void );
