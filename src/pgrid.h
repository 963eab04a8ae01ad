/*
 * The pilot grid: the pilots of the stack binned by position, so that the
 * searches the AI runs for every ship (nearest enemy, who hears a call for
 * help) look at the ships near the asker instead of at every ship.
 *
 * The grid only answers while the pilots' positions are held still (the
 * think pass and the projectile pass of an update step); elsewhere, or when
 * it cannot promise an exact answer, it says so and the caller scans the
 * stack as before.  Every answer is a superset of the pilots the caller's
 * own test can accept, so a search through the grid finds exactly what the
 * scan finds.
 */
#pragma once

#include <vector>

#include "pilot.h"

/* Called back for one pilot (its index in the stack) by pgrid_search; returns
 * the distance from the searched point beyond which no pilot can matter any
 * more (HUGE_VAL while any might). */
typedef double ( *PGridVisit )( int index, void *data );

/* Starts a stretch of the update in which no pilot moves except through the
 * calls that report it (pgrid_invalidate); stretches may nest. */
void pgrid_hold( void );
/* Ends the stretch begun by the matching pgrid_hold. */
void pgrid_release( void );
/* A pilot was added, removed, moved, or became visible from afar or someone's follower outside of the update: the grid is rebuilt before its next answer. */
void pgrid_invalidate( void );
/* p's radar range, temperature or signature may have grown: the grid's bounds follow. */
void pgrid_noteSignature( const Pilot *p );
/* Counts every change that may make an earlier answer incomplete; a caller that runs scripts between the pilots of an answer compares it before each. */
unsigned int pgrid_epoch( void );

/* An upper bound on every pilot's radar range, or -1 when the grid cannot answer. */
double pgrid_maxRange( void );
/* An upper bound on every pilot's signature (the absolute product of its temperature term and its signature stat), or -1 when the grid cannot answer. */
double pgrid_maxSignature( void );

/* The indices, ascending and without repeats, of every pilot whose centre lies
 * within r of (x, y) on both axes and of every pilot that others detect from
 * any distance (visible ones, followers, the player's ship); -1 (out left
 * empty) when the grid cannot answer. */
int pgrid_within( double x, double y, double r, std::vector<int> &out );
/* Calls each for the pilots of cand (ascending indices from pgrid_within, or
 * -1 when it could not answer) in order; once the epoch moves (a script run by
 * each added or moved a pilot), it goes on with every later index of the
 * stack instead, as a scan of the stack would. */
void pgrid_eachInOrder( const std::vector<int> &cand, int ok, void ( *each )( int index, void *data ),
                        void *data );
/* Visits the pilots that others detect from any distance, then the pilots
 * around (x, y) ring of cells by ring, nearest rings first, until every pilot
 * within rmax of it has been visited or visit's last answer rules out the
 * rest; a pilot may be visited more than once.  -1 when the grid cannot
 * answer (nothing is visited). */
int pgrid_search( double x, double y, double rmax, PGridVisit visit, void *data );

/* Starts the movement pass of an update step, in which the pilots move one
 * at a time, each in its turn (pgrid_turn), and otherwise only through the
 * calls that report it (pgrid_invalidate). */
void pgrid_beginMoves( void );
/* The pilot at index i of the stack (or none for -1) takes its turn to move;
 * the one before has finished moving. */
void pgrid_turn( int i );
/* Ends the movement pass. */
void pgrid_endMoves( void );
/* During the movement pass: the indices, ascending and without repeats, of
 * every pilot whose sprite may reach within r of (x, y) (its centre within r
 * and its sprite's width of it) and of the pilot moving now; -1 (out left
 * empty) when it cannot answer, outside the pass among others. */
int pgrid_nearMoving( double x, double y, double r, std::vector<int> &out );
