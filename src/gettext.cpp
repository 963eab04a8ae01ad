/*
 * Translations.
 *
 * Catalogues are kept as the raw MO bytes and searched in place, so a
 * lookup allocates nothing.  Every offset read from a file is checked
 * against the file's size before it is used.
 */
#include "gettext.h"

#include <locale.h>
#include <atomic>
#include <physfs.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "log.h"
#include "qdata.h"
#include "qstring.h"

#define MO_MAGIC 0x950412deU
#define MO_HEADER_SIZE 20    /* Magic, revision, count, two table offsets. */
#define PLURAL_DEPTH_MAX 100 /* Deepest nesting a plural rule may have. */

static const char plural_default[] = "n!=1;";

/* One MO file. */
typedef struct Catalogue_ {
   char         *data;      /* The whole file. */
   size_t        size;      /* Its size in bytes. */
   int           swapped;   /* Written in the other byte order. */
   uint32_t      nstrings;  /* Entries; 0 when the file is unusable. */
   uint32_t      orig_tab;  /* Offset of the source-string table. */
   uint32_t      trans_tab; /* Offset of the translation table. */
   const char   *plural;    /* Plural rule, up to its ";". */
   unsigned long nplurals;  /* Number of plural forms. */
   uint32_t     *refused;   /* Array of entries, ascending, whose translation
                               has other format conversions than its source. */
} Catalogue;

/* Everything loaded for one language text. */
typedef struct Translation_ {
   char                *language; /* The language text (owned). */
   Catalogue           *cats;     /* Array, in lookup order. */
   char               **names;    /* Array of folder names, once per file. */
   struct Translation_ *next;     /* Older record. */
} Translation;

/* Whole run: records are never freed, so a lookup can always use the one it read. */
static Translation               *gettext_translations = NULL;
static std::atomic<Translation *> gettext_activeTranslation{ NULL };
static char                      *gettext_systemLanguage = NULL;
static int                        gettext_nstrings       = -1;

/*
 * MO catalogues.
 */
static uint32_t mo_word( const Catalogue *c, size_t off )
{
   uint32_t w;
   memcpy( &w, &c->data[off], sizeof( w ) );
   return c->swapped ? __builtin_bswap32( w ) : w;
}

/* The string of table entry i, or null (and a length of 0) when the entry
 * points outside the file. */
static const char *mo_string( const Catalogue *c, uint32_t table, uint32_t i,
                              uint32_t *len )
{
   uint32_t l   = mo_word( c, table + 8 * (size_t)i );
   uint32_t off = mo_word( c, table + 8 * (size_t)i + 4 );
   *len         = 0;
   if ( off >= c->size || l >= c->size - off || c->data[off + l] != '\0' )
      return NULL;
   *len = l;
   return &c->data[off];
}

static int mo_compareIndex( const void *a, const void *b )
{
   uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
   return ( x > y ) - ( x < y );
}

/* Binary search for msgid; the translation and its length, or null.  A
 * refused translation counts as absent.  With plural, an entry whose own
 * plural text is another one counts as absent too: its forms were checked
 * against the arguments of that plural text, not of the caller's. */
static const char *mo_lookup( const Catalogue *c, const char *msgid,
                              const char *plural, uint32_t *len )
{
   uint32_t base = 0, span = c->nstrings;
   if ( span == 0 )
      return NULL;
   for ( ;; ) {
      uint32_t    i = base + span / 2;
      uint32_t    l;
      const char *s = mo_string( c, c->orig_tab, i, &l );
      if ( s == NULL )
         return NULL;
      int cmp = strcmp( msgid, s );
      if ( cmp == 0 ) {
         size_t sl = strlen( s );
         if ( plural != NULL && sl < l && strcmp( &s[sl + 1], plural ) != 0 )
            return NULL;
         if ( array_size( c->refused ) > 0 &&
              bsearch( &i, c->refused, array_size( c->refused ), sizeof( uint32_t ),
                       mo_compareIndex ) != NULL )
            return NULL;
         return mo_string( c, c->trans_tab, i, len );
      }
      if ( span == 1 )
         return NULL;
      if ( cmp < 0 )
         span /= 2;
      else {
         base += span / 2;
         span -= span / 2;
      }
   }
}

/* Reads the header words; leaves nstrings at 0 when the tables do not fit. */
static void mo_open( Catalogue *c )
{
   c->nstrings = 0;
   if ( c->size < MO_HEADER_SIZE )
      return;
   uint32_t magic;
   memcpy( &magic, c->data, sizeof( magic ) );
   c->swapped  = ( magic != MO_MAGIC );
   uint32_t n  = mo_word( c, 8 );
   uint32_t ot = mo_word( c, 12 );
   uint32_t tt = mo_word( c, 16 );
   /* Each table is n pairs of words and must lie wholly inside the file. */
   if ( n >= c->size / 8 || ot % 4 != 0 || tt % 4 != 0 ||
        ot > c->size - 8 * (size_t)n || tt > c->size - 8 * (size_t)n )
      return;
   c->nstrings  = n;
   c->orig_tab  = ot;
   c->trans_tab = tt;
}

/*
 * Format conversions.  A translated text is often used as a printf or
 * string.format format with the original's arguments: a translation that
 * asks for other arguments (or for "%n") reads or writes memory that was
 * never passed.  Such a translation is refused when the catalogue is read,
 * as msgfmt's format check would have refused it, and the original is used.
 */
#define FORMAT_ARGS_MAX 64 /* More conversions than this refuse the text. */

/* The argument kinds a text asks for, in argument order. */
typedef struct FormatSig_ {
   int  n;       /* Number of arguments; -1 when a directive is malformed. */
   char kinds[FORMAT_ARGS_MAX];
} FormatSig;

/* Appends the argument at position pos (1-based) of the given kind. */
static void format_arg( FormatSig *sig, int pos, char kind )
{
   if ( sig->n < 0 || pos < 1 || pos > FORMAT_ARGS_MAX ) {
      sig->n = -1;
      return;
   }
   if ( sig->kinds[pos - 1] != '\0' && sig->kinds[pos - 1] != kind ) {
      sig->n = -1; /* One argument read as two kinds. */
      return;
   }
   sig->kinds[pos - 1] = kind;
   if ( pos > sig->n )
      sig->n = pos;
}

/* Reads "N$" at *p; the position, or 0 when there is none. */
static int format_position( const char **p )
{
   const char *q = *p;
   int         v = 0;
   while ( *q >= '0' && *q <= '9' && v < 1000 )
      v = v * 10 + ( *q++ - '0' );
   if ( v == 0 || *q != '$' )
      return 0;
   *p = q + 1;
   return v;
}

/* The argument list of a text up to end, read as a C format (Lua's
 * string.format takes a subset of the same). */
static void format_signature( const char *s, const char *end, FormatSig *sig )
{
   memset( sig, 0, sizeof( *sig ) );
   int next = 1, positional = -1; /* -1: not known yet, 0: sequential, 1: "N$" */
   for ( const char *p = s; p < end && sig->n >= 0; p++ ) {
      if ( *p != '%' )
         continue;
      p++;
      if ( p < end && *p == '%' )
         continue;
      int pos = format_position( &p );
      if ( positional >= 0 && positional != ( pos > 0 ) ) {
         sig->n = -1;
         break;
      }
      positional = ( pos > 0 );
      while ( p < end && strchr( "-+ #0'", *p ) != NULL )
         p++;
      /* Width and precision: digits, or "*" taking an int argument. */
      for ( int part = 0; part < 2 && p < end; part++ ) {
         if ( part == 1 ) {
            if ( *p != '.' )
               break;
            p++;
         }
         if ( p < end && *p == '*' ) {
            p++;
            int apos = format_position( &p );
            if ( positional != ( apos > 0 ) ) {
               sig->n = -1;
               break;
            }
            format_arg( sig, apos > 0 ? apos : next++, 'i' );
         } else
            while ( p < end && *p >= '0' && *p <= '9' )
               p++;
      }
      char len[3] = { 0, 0, 0 };
      for ( int i = 0; i < 2 && p < end && strchr( "hlLqjzt", *p ) != NULL; i++ )
         len[i] = *p++;
      if ( p >= end || sig->n < 0 ) {
         sig->n = -1;
         break;
      }
      char kind;
      switch ( *p ) {
      case 'd': case 'i': kind = 'i'; break;
      case 'o': case 'u': case 'x': case 'X': kind = 'u'; break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
         kind = ( len[0] == 'L' ) ? 'L' : 'f';
         break;
      case 'c': kind = 'c'; break;
      case 's': kind = 's'; break;
      case 'q': kind = 's'; break; /* Lua's quoted string. */
      case 'p': kind = 'p'; break;
      default: sig->n = -1; continue; /* "%n" and anything unknown. */
      }
      if ( len[0] == 'l' && ( kind == 'c' || kind == 's' ) )
         kind = ( kind == 'c' ) ? 'C' : 'S'; /* Wide characters. */
      /* Integer length modifiers change the argument's size. */
      if ( kind == 'i' || kind == 'u' ) {
         if ( len[0] == 'l' && len[1] == 'l' )
            kind = ( kind == 'i' ) ? 'I' : 'U';
         else if ( len[0] == 'l' || len[0] == 'j' || len[0] == 'z' || len[0] == 't' ||
                   len[0] == 'q' )
            kind = ( kind == 'i' ) ? 'l' : 'm';
      }
      format_arg( sig, pos > 0 ? pos : next++, kind );
   }
   /* Every argument up to the last one used must be used. */
   for ( int i = 0; i < sig->n; i++ )
      if ( sig->kinds[i] == '\0' )
         sig->n = -1;
}

static int format_same( const FormatSig *a, const FormatSig *b )
{
   return a->n == b->n && memcmp( a->kinds, b->kinds, (size_t)( a->n > 0 ? a->n : 0 ) ) == 0;
}

/*
 * Whether a translation keeps the conversions of its source: the first form
 * (the one a lookup without plural gives) must ask for the arguments of the
 * singular text, every other form for those of the singular or the plural
 * text (a plural lookup gives them only for that same plural text).  The
 * context of a "context\004message" key is not part of the format.
 */
static int format_keeps( const char *orig, uint32_t olen, const char *trans, uint32_t tlen )
{
   if ( olen == 0 )
      return 1; /* The header entry, never a format. */
   const char *oend = orig + olen;
   const char *ctx  = (const char *)memchr( orig, '\004', olen );
   if ( ctx != NULL )
      orig = ctx + 1;
   if ( memchr( orig, '%', oend - orig ) == NULL && memchr( trans, '%', tlen ) == NULL )
      return 1;
   FormatSig   one, many;
   const char *sing_end = orig + strlen( orig );
   format_signature( orig, sing_end, &one );
   if ( sing_end < oend )
      format_signature( sing_end + 1, oend, &many );
   else
      many = one;
   for ( const char *f = trans, *tend = trans + tlen; f <= tend; f += strlen( f ) + 1 ) {
      FormatSig t;
      format_signature( f, f + strlen( f ), &t );
      if ( !format_same( &t, &one ) && ( f == trans || !format_same( &t, &many ) ) )
         return 0;
   }
   return 1;
}

/* Refuses every translation that would be read with other arguments than
 * its source's, warning once for each. */
static void mo_checkFormats( Catalogue *c, const char *path )
{
   c->refused = array_create( uint32_t );
   for ( uint32_t i = 0; i < c->nstrings; i++ ) {
      uint32_t    olen, tlen;
      const char *orig  = mo_string( c, c->orig_tab, i, &olen );
      const char *trans = mo_string( c, c->trans_tab, i, &tlen );
      if ( orig == NULL || trans == NULL || format_keeps( orig, olen, trans, tlen ) )
         continue;
      array_push_back( &c->refused, i );
      WARN_AS( "gettext_setLanguage",
               "Catalogue '%s': the translation of '%s' has other format conversions "
               "than the original, which is used instead.",
               path, orig );
   }
}

/* Takes the plural rule and form count from the catalogue header. */
static void mo_readPlural( Catalogue *c )
{
   uint32_t    len;
   const char *hdr = mo_lookup( c, "", NULL, &len );
   c->plural       = plural_default;
   c->nplurals     = 2;
   if ( hdr == NULL )
      return;
   static const char key[] = "Plural-Forms:";
   for ( const char *line = hdr; *line != '\0'; ) {
      const char *eol = strchr( line, '\n' );
      if ( eol == NULL )
         eol = line + strlen( line );
      if ( strncmp( line, key, strlen( key ) ) == 0 ) {
         const char *p = line + strlen( key );
         while ( p < eol && ( *p == ' ' || *p == '\t' ) )
            p++;
         if ( strncmp( p, "nplurals=", 9 ) == 0 )
            c->nplurals = strtoul( p + 9, NULL, 10 );
         const char *semi = (const char *)memchr( p, ';', eol - p );
         if ( semi == NULL )
            return;
         p = semi + 1;
         while ( p < eol && ( *p == ' ' || *p == '\t' ) )
            p++;
         if ( strncmp( p, "plural=", 7 ) == 0 )
            c->plural = p + 7;
         return;
      }
      line = ( *eol == '\0' ) ? eol : eol + 1;
   }
}

/*
 * Plural rules: C-like integer expressions over n.  The parser always reads
 * the whole expression; "live" is false inside the branch that a condition,
 * "&&" or "||" skips, where division by zero is no error.
 */
typedef struct PluralParser_ {
   const char   *p;
   unsigned long n;
   int           depth;
   int           err;
} PluralParser;

static uint64_t plural_cond( PluralParser *pp, int live );

static void plural_space( PluralParser *pp )
{
   while ( *pp->p == ' ' || *pp->p == '\t' || *pp->p == '\n' ||
           *pp->p == '\r' )
      pp->p++;
}

static uint64_t plural_primary( PluralParser *pp, int live )
{
   if ( ++pp->depth > PLURAL_DEPTH_MAX ) {
      pp->err = 1;
      return 0;
   }
   uint64_t v = 0;
   plural_space( pp );
   char c = *pp->p;
   if ( c == '!' ) {
      pp->p++;
      v = !plural_primary( pp, live );
   } else if ( c == '(' ) {
      pp->p++;
      v = plural_cond( pp, live );
      plural_space( pp );
      if ( *pp->p == ')' )
         pp->p++;
      else
         pp->err = 1;
   } else if ( c == 'n' ) {
      pp->p++;
      v = pp->n;
   } else if ( c >= '0' && c <= '9' ) {
      while ( *pp->p >= '0' && *pp->p <= '9' ) {
         uint64_t d = *pp->p - '0';
         if ( v > ( UINT64_MAX - d ) / 10 )
            pp->err = 1;
         v = v * 10 + d;
         pp->p++;
      }
   } else
      pp->err = 1;
   pp->depth--;
   return v;
}

/* Binary operators with their binding strength; longer spellings first. */
static const struct {
   const char *op;
   int         prec;
} plural_ops[] = {
   { "||", 1 }, { "&&", 2 }, { "==", 3 }, { "!=", 3 }, { ">=", 4 },
   { "<=", 4 }, { ">", 4 },  { "<", 4 },  { "+", 5 },  { "-", 5 },
   { "*", 6 },  { "%", 6 },  { "/", 6 },
};

static int plural_peekOp( PluralParser *pp )
{
   plural_space( pp );
   for ( size_t i = 0; i < sizeof( plural_ops ) / sizeof( plural_ops[0] );
         i++ )
      if ( strncmp( pp->p, plural_ops[i].op, strlen( plural_ops[i].op ) ) ==
           0 )
         return i;
   return -1;
}

static uint64_t plural_apply( PluralParser *pp, const char *op, uint64_t a,
                              uint64_t b, int live )
{
   switch ( op[0] ) {
   case '|': return a || b;
   case '&': return a && b;
   case '=': return a == b;
   case '!': return a != b;
   case '>': return ( op[1] == '=' ) ? a >= b : a > b;
   case '<': return ( op[1] == '=' ) ? a <= b : a < b;
   case '+': return a + b;
   case '-': return a - b;
   case '*': return a * b;
   default:
      if ( b == 0 ) {
         if ( live )
            pp->err = 1;
         return 0;
      }
      return ( op[0] == '%' ) ? a % b : a / b;
   }
}

/* Precedence climbing over left-associative binary operators. */
static uint64_t plural_binary( PluralParser *pp, int minprec, int live )
{
   uint64_t a = plural_primary( pp, live );
   int      i;
   while ( !pp->err && ( i = plural_peekOp( pp ) ) >= 0 &&
           plural_ops[i].prec >= minprec ) {
      const char *op = plural_ops[i].op;
      pp->p += strlen( op );
      /* The right side of && and || is not evaluated once decided. */
      int rlive = live;
      if ( op[0] == '&' && !a )
         rlive = 0;
      else if ( op[0] == '|' && a )
         rlive = 0;
      uint64_t b = plural_binary( pp, plural_ops[i].prec + 1, rlive );
      a          = plural_apply( pp, op, a, b, rlive );
   }
   return a;
}

static uint64_t plural_cond( PluralParser *pp, int live )
{
   if ( ++pp->depth > PLURAL_DEPTH_MAX ) {
      pp->err = 1;
      return 0;
   }
   uint64_t c = plural_binary( pp, 1, live );
   plural_space( pp );
   if ( !pp->err && *pp->p == '?' ) {
      pp->p++;
      uint64_t t = plural_cond( pp, live && c );
      plural_space( pp );
      if ( *pp->p != ':' )
         pp->err = 1;
      else {
         pp->p++;
         uint64_t f = plural_cond( pp, live && !c );
         c          = c ? t : f;
      }
   }
   pp->depth--;
   return c;
}

/* Evaluates a rule for n; 0 on success with the value in *out, -1 when malformed. */
static int plural_eval( const char *rule, unsigned long n, uint64_t *out )
{
   PluralParser pp = { rule, n, 0, 0 };
   uint64_t     v  = plural_cond( &pp, 1 );
   plural_space( &pp );
   if ( pp.err || *pp.p != ';' )
      return -1;
   *out = v;
   return 0;
}

/*
 * Records.
 */
/* The folder names directly under "gettext/", sorted by bytes. */
static char **gettext_listFolders( void )
{
   char **names = array_create( char * );
   char **list  = PHYSFS_enumerateFiles( "gettext" );
   if ( list == NULL )
      return names;
   for ( char **f = list; *f != NULL; f++ ) {
      char        path[STRMAX];
      PHYSFS_Stat st;
      scnprintf( path, sizeof( path ), "gettext/%s", *f );
      if ( PHYSFS_stat( path, &st ) &&
           st.filetype == PHYSFS_FILETYPE_DIRECTORY )
         array_push_back( &names, strdup( *f ) );
   }
   PHYSFS_freeList( list );
   qsort( names, array_size( names ), sizeof( char * ), strsort );
   return names;
}

/* The folder for one language item: the last of the names equal to it over the shorter length. */
static const char *gettext_chooseFolder( char **names, const char *item,
                                         size_t itemlen )
{
   const char *chosen = NULL;
   for ( int i = 0; i < array_size( names ); i++ ) {
      size_t nl  = strlen( names[i] );
      int    cmp = strncmp( names[i], item, ( nl < itemlen ) ? nl : itemlen );
      if ( cmp > 0 )
         break;
      if ( cmp == 0 )
         chosen = names[i];
   }
   return chosen;
}

/* Appends every file below one folder as a catalogue. */
static void gettext_loadFolder( Translation *t, const char *folder )
{
   char path[STRMAX];
   scnprintf( path, sizeof( path ), "gettext/%s", folder );
   char **files = qdata_listRecursive( path );
   for ( int i = 0; i < array_size( files ); i++ ) {
      Catalogue c;
      memset( &c, 0, sizeof( c ) );
      c.data = qdata_read( files[i], &c.size );
      if ( c.data == NULL )
         continue;
      mo_open( &c );
      mo_checkFormats( &c, files[i] );
      mo_readPlural( &c );
      array_push_back( &t->cats, c );
      array_push_back( &t->names, strdup( folder ) );
   }
   qdata_listFree( files );
}

static Translation *gettext_makeRecord( const char *lang )
{
   Translation *t = (Translation *)calloc( 1, sizeof( Translation ) );
   t->language    = strdup( lang );
   t->cats        = array_create( Catalogue );
   t->names       = array_create( char * );
   char **folders = gettext_listFolders();
   for ( const char *item = lang; *item != '\0'; ) {
      size_t len = strcspn( item, ":" );
      if ( len > 0 ) {
         const char *folder = gettext_chooseFolder( folders, item, len );
         if ( folder != NULL )
            gettext_loadFolder( t, folder );
      }
      item += len;
      if ( *item == ':' )
         item++;
   }
   qdata_listFree( folders );
   return t;
}

void gettext_init( void )
{
   /* Text handling follows the user's locale; numbers keep the C form so
    * that data files and saves read and write alike everywhere. */
   setlocale( LC_ALL, "" );
   setlocale( LC_NUMERIC, "C" );
   static const char *vars[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
   const char        *lang   = "";
   for ( size_t i = 0; i < sizeof( vars ) / sizeof( vars[0] ); i++ ) {
      const char *v = getenv( vars[i] );
      if ( v != NULL && v[0] != '\0' ) {
         lang = v;
         break;
      }
   }
   free( gettext_systemLanguage );
   gettext_systemLanguage = strdup( lang );
}

const char *gettext_getSystemLanguage( void )
{
   return ( gettext_systemLanguage != NULL ) ? gettext_systemLanguage : "";
}

void gettext_setLanguage( const char *lang )
{
   if ( lang == NULL )
      lang = gettext_getSystemLanguage();
   Translation *active = gettext_activeTranslation.load();
   if ( active != NULL && strcmp( active->language, lang ) == 0 )
      return;
   for ( Translation *t = gettext_translations; t != NULL; t = t->next ) {
      if ( strcmp( t->language, lang ) == 0 ) {
         gettext_activeTranslation.store( t );
         return;
      }
   }
   Translation *t       = gettext_makeRecord( lang );
   t->next              = gettext_translations;
   gettext_translations = t;
   gettext_activeTranslation.store( t );
}

const char *gettext_getLanguage( void )
{
   Translation *t = gettext_activeTranslation.load();
   if ( t == NULL || array_size( t->names ) == 0 )
      return "en";
   return t->names[0];
}

/* The count word of a catalogue from its first 12 bytes, either byte order; 0 when unreadable. */
static uint32_t gettext_fileStrings( const char *path )
{
   unsigned char hdr[12];
   PHYSFS_File  *f = PHYSFS_openRead( path );
   if ( f == NULL )
      return 0;
   PHYSFS_sint64 n = PHYSFS_readBytes( f, hdr, sizeof( hdr ) );
   PHYSFS_close( f );
   if ( n != (PHYSFS_sint64)sizeof( hdr ) )
      return 0;
   uint32_t magic, count;
   memcpy( &magic, hdr, 4 );
   memcpy( &count, &hdr[8], 4 );
   return ( magic == MO_MAGIC ) ? count : __builtin_bswap32( count );
}

/* The number of translatable source strings, from "gettext_stats/" (counted once). */
static int gettext_getNStrings( void )
{
   if ( gettext_nstrings >= 0 )
      return gettext_nstrings;
   gettext_nstrings = 0;
   char **files     = qdata_listRecursive( "gettext_stats" );
   for ( int i = 0; i < array_size( files ); i++ ) {
      size_t size;
      char  *buf = qdata_read( files[i], &size );
      if ( buf != NULL )
         gettext_nstrings += atoi( buf );
      free( buf );
   }
   qdata_listFree( files );
   return gettext_nstrings;
}

LanguageOption *gettext_languageOptions( void )
{
   LanguageOption *opts = array_create( LanguageOption );
   array_push_back( &opts, ( LanguageOption{ strdup( "en" ), 1.0 } ) );
   char **folders = gettext_listFolders();
   for ( int i = 0; i < array_size( folders ); i++ ) {
      double coverage = 1.0;
      if ( strcmp( folders[i], "en" ) != 0 ) {
         char path[STRMAX];
         scnprintf( path, sizeof( path ), "gettext/%s", folders[i] );
         char **files = qdata_listRecursive( path );
         double sum   = 0.;
         for ( int j = 0; j < array_size( files ); j++ )
            sum += gettext_fileStrings( files[j] );
         qdata_listFree( files );
         int total = gettext_getNStrings();
         coverage  = ( total > 0 ) ? sum / total : 0.;
      }
      array_push_back( &opts, ( LanguageOption{ folders[i], coverage } ) );
   }
   array_free( folders ); /* The names now belong to the options. */
   return opts;
}

void gettext_languageOptionsFree( LanguageOption *opts )
{
   for ( int i = 0; i < array_size( opts ); i++ )
      free( opts[i].language );
   array_free( opts );
}

/*
 * Lookups.
 */
/* Form k of a translation holding zero-separated forms; null when it has fewer. */
static const char *gettext_form( const char *trans, uint32_t len, uint64_t k )
{
   const char *s   = trans;
   const char *end = trans + len;
   for ( ; k > 0; k-- ) {
      s += strlen( s ) + 1;
      if ( s > end )
         return NULL;
   }
   return s;
}

const char *gettext_ngettext( const char *msgid, const char *msgid_plural,
                              unsigned long n )
{
   Translation *t = gettext_activeTranslation.load();
   if ( t != NULL ) {
      for ( int i = 0; i < array_size( t->cats ); i++ ) {
         const Catalogue *c = &t->cats[i];
         uint32_t         len;
         const char      *trans = mo_lookup( c, msgid, msgid_plural, &len );
         if ( trans == NULL )
            continue;
         if ( msgid_plural == NULL || c->nplurals == 0 )
            return trans;
         uint64_t k;
         /* An index equal to the form count is already one too many. */
         if ( plural_eval( c->plural, n, &k ) != 0 || k >= c->nplurals )
            continue;
         const char *form = gettext_form( trans, len, k );
         if ( form != NULL )
            return form;
      }
   }
   if ( n == 1 || msgid_plural == NULL )
      return msgid;
   return msgid_plural;
}

int gettext_translating( void )
{
   Translation *t = gettext_activeTranslation.load();
   return t != NULL && array_size( t->cats ) > 0;
}

const char *gettext_pgettext( const char *lookup, const char *msgid )
{
   Translation *t = gettext_activeTranslation.load();
   if ( t != NULL ) {
      for ( int i = 0; i < array_size( t->cats ); i++ ) {
         uint32_t    len;
         const char *trans = mo_lookup( &t->cats[i], lookup, NULL, &len );
         if ( trans != NULL )
            return trans;
      }
   }
   return msgid;
}
