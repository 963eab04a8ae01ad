/*
 * Script conditions: Lua expressions that decide whether a mission or event
 * may start, evaluated in one shared read-only environment.
 */
#pragma once

/* Creates the condition environment with the standard set; 0, or -1 with a warning. */
int cond_init( void );
/* Releases the condition environment (before the Lua state closes). */
void cond_exit( void );
/* 1 when the expression holds, 0 when not, -1 on error (with a warning). */
int cond_check( const char *cond );
