/*
 * Translations.
 */
#include "gettext.h"

const char *gettext_ngettext( const char *msgid, const char *msgid_plural,
                              unsigned long n )
{
   return ( msgid_plural != NULL && n != 1 ) ? msgid_plural : msgid;
}

const char *gettext_pgettext( const char *lookup, const char *msgid )
{
   (void)lookup;
   return msgid;
}
