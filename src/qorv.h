/*
 * Program entry, start-up, the event loop and shut-down.
 */
#pragma once

/* Runs the whole program; returns its exit status. */
int qorv_main( int argc, char **argv );
