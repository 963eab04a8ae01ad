/*
 * Translations: text lookup through gettext catalogues.
 */
#pragma once

#include <stddef.h>

/* Looks a message up, with a plural form chosen for n when plural is set. */
const char *gettext_ngettext( const char *msgid, const char *msgid_plural,
                              unsigned long n );
/* Looks up "context\004message" and falls back to the bare message. */
const char *gettext_pgettext( const char *lookup, const char *msgid );

#define _( String ) gettext_ngettext( String, NULL, 1 )
#define N_( String ) String
#define n_( String, Plural, n ) gettext_ngettext( String, Plural, n )
#define p_( Context, String )                                                  \
   gettext_pgettext( Context "\004" String, String )
