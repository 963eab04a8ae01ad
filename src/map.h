/*
 * Star map.  Nothing is shown yet.
 */
#pragma once

/* Sets the star map up (start-up); 0 on success. */
int map_init( void );
/* Frees the star map. */
void map_exit( void );
/* Loads the map's decorators; 0 on success. */
int map_load( void );
/* Frees the system-information window's images. */
void map_system_exit( void );
