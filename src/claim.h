/*
 * System claims: the star systems and named resources a mission or event
 * stages something in, so that no other script stages something there at
 * the same time.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

/* One claim: systems and free-form strings. */
typedef struct Claim_ {
   int    active;  /* Its marks are applied; nothing can be added then. */
   int   *systems; /* Star-system indices, or null. */
   char **strings; /* Owned strings, or null. */
} Claim;

/* A new empty, inactive claim. */
Claim *claim_create( void );
/* Adds a system to an inactive claim. */
void claim_addSys( Claim *claim, int ss_id );
/* Adds a copy of a string to an inactive claim. */
void claim_addStr( Claim *claim, const char *str );
/* True when the claim holds no system and no string (also for null). */
int claim_isNull( const Claim *claim );
/* 1 when any of the claim's systems or strings is claimed already. */
int claim_test( const Claim *claim );
/* True when the claim lists that system, active or not. */
int claim_hasSys( const Claim *claim, int ss_id );
/* True when an active claim holds that system. */
int claim_isClaimed( int ss_id );
/* Applies the claim's marks. */
void claim_activate( Claim *claim );
/* Clears every mark and applies the claims of all running events and missions. */
void claim_activateAll( void );
/* Releases the claim's marks when active and frees it; null is ignored. */
void claim_destroy( Claim *claim );
/* Clears every mark (a new or loaded game). */
void claim_clear( void );
/* Writes the claim's "sys" and "str" elements. */
void claim_xmlSave( xmlTextWriterPtr writer, const Claim *claim );
/* Reads a claim from the children of a "claims" element and activates it. */
Claim *claim_xmlLoad( xmlNodePtr parent );
