/*
 * AI profiles.  None are loaded yet.
 */
#pragma once

/* Loads every AI profile; 0 on success. */
int ai_load( void );
/* Frees every AI profile and the equipment script's environment. */
void ai_exit( void );
