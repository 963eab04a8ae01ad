/*
 * The shipyard: the landing tab that sells and trades in hulls.
 */
#pragma once

/* Builds the shipyard tab. */
void shipyard_open( unsigned int wid );
/* The hull list's change callback: shows the selected hull. */
void shipyard_update( unsigned int wid, const char *str );
/* Frees the shipyard's per-landing state. */
void shipyard_cleanup( void );
