/*
 * Translations: text lookup through GNU MO catalogues read from the data
 * pack's "gettext/" folders.
 *
 * Without an active translation every lookup returns its input.  Returned
 * texts stay valid for the whole run.  Lookups may come from any thread;
 * the language is switched only by the main thread.
 */
#pragma once

#include <stddef.h>

/* One entry of the language list: a folder name and its share of translated strings. */
typedef struct LanguageOption_ {
   char  *language; /* Folder name under "gettext/" (owned). */
   double coverage; /* Translated share in [0, 1]. */
} LanguageOption;

/* Fixes the system language from LANGUAGE, LC_ALL, LC_MESSAGES or LANG (after the locale is set). */
void gettext_init( void );
/* The system language fixed by gettext_init (may be empty). */
const char *gettext_getSystemLanguage( void );
/* Switches to the catalogues for a language text ("de_DE:en"); null means the system language. */
void gettext_setLanguage( const char *lang );
/* The first "gettext/" folder used by the active translation, or "en". */
const char *gettext_getLanguage( void );
/* New array: "en" first, then every folder under "gettext/", with coverage. */
LanguageOption *gettext_languageOptions( void );
/* Frees a list made by gettext_languageOptions. */
void gettext_languageOptionsFree( LanguageOption *opts );

/* Looks a message up, with a plural form chosen for n when plural is set. */
const char *gettext_ngettext( const char *msgid, const char *msgid_plural,
                              unsigned long n );
/* Whether the active translation has a catalogue: without one every lookup
 * returns its input. */
int gettext_translating( void );
/* Looks up "context\004message" and falls back to the bare message. */
const char *gettext_pgettext( const char *lookup, const char *msgid );

#define _( String ) gettext_ngettext( String, NULL, 1 )
#define N_( String ) String
#define n_( String, Plural, n ) gettext_ngettext( String, Plural, n )
#define p_( Context, String )                                                  \
   gettext_pgettext( Context "\004" String, String )
