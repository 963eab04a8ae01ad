/*
 * A stopped frame clock for tests of what the game times by it (double
 * clicks, key repeat, script ticks): the time moves only when the test
 * sets it or the game sleeps by it.
 */
#pragma once

/* Puts the game's frame clock (qorv_setClock) at ms milliseconds; a later
 * call sets it again, and qorv_setClock( NULL ) gives the real one back. */
void testutil_setFrameClock( unsigned int ms );
