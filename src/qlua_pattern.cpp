/*
 * The pattern functions of the string library (find, match, gmatch, gsub),
 * as scripts have always known them, with a matcher that counts its work.
 *
 * The matcher backtracks: repetitions that overlap on a long subject take
 * time growing as a power of its length, all inside one native call the
 * count hook of the script budget never interrupts.  Every step it takes,
 * and every byte it scans or compares, is charged to the running call as
 * it goes, in batches: an ordinary search costs what it did, and a
 * runaway one is stopped inside the call with the call's runaway error.
 */
#include "qlua_pattern.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include "qlua.h"

#define QPAT_MAXDEPTH 200   /* Nested matcher calls of one attempt. */
#define QPAT_MAXCAPTURES 32 /* Captures one pattern may open. */
#define QPAT_UNFINISHED ( -1 )
#define QPAT_POSITION ( -2 )
#define QPAT_ESC '%'
#define QPAT_SPECIALS "^$*+?.([%-"
/* What the matcher's work costs in counted instructions, in quarters: a
 * step of the matcher (one try of the pattern at a place) is a quarter of
 * an instruction, and the bytes one tight loop scans or compares (a
 * repetition's run, a plain search, a back-reference) cost a quarter per
 * eight.  That is about what the same time spent interpreting costs. */
#define QPAT_QUARTERS 4
#define QPAT_BYTES_PER_QUARTER 8
#define QPAT_BATCH 16384 /* Quarters gathered before they are charged. */

typedef struct QpatState_ {
   const char *src_init; /* Start of the subject. */
   const char *src_end;  /* End of the subject. */
   const char *p_end;    /* End of the pattern (its first NUL byte). */
   lua_State  *L;
   int         depth;    /* Nested matcher calls of the current attempt. */
   int64_t     steps;    /* Work not charged yet, in quarters of an instruction. */
   int         level;    /* Captures opened so far. */
   struct {
      const char *init;
      ptrdiff_t   len;
   } capture[QPAT_MAXCAPTURES];
} QpatState;

/* Charges what is gathered; done before results are pushed or callbacks run. */
static void qpat_flush( QpatState *ms )
{
   int64_t due = ms->steps;
   ms->steps   = 0;
   if ( due > 0 )
      qlua_charge( ms->L, (double)due / QPAT_QUARTERS );
}

static void qpat_charge( QpatState *ms, int64_t quarters )
{
   ms->steps += quarters;
   if ( ms->steps >= QPAT_BATCH )
      qpat_flush( ms );
}

static void qpat_chargeBytes( QpatState *ms, size_t n )
{
   qpat_charge( ms, (int64_t)( n / QPAT_BYTES_PER_QUARTER ) );
}

static const char *qpat_match( QpatState *ms, const char *s, const char *p );

/* The byte at s, or 0 at the end (the subject reads as NUL-terminated). */
static int qpat_at( const QpatState *ms, const char *s )
{
   return ( s < ms->src_end ) ? (unsigned char)*s : 0;
}

static const char *qpat_classEnd( QpatState *ms, const char *p )
{
   if ( *p++ == QPAT_ESC ) {
      if ( p >= ms->p_end )
         luaL_error( ms->L, "malformed pattern (ends with '%%')" );
      return p + 1;
   }
   if ( p[-1] == '[' ) {
      if ( p < ms->p_end && *p == '^' )
         p++;
      do { /* The first member is never the closing bracket. */
         if ( p >= ms->p_end )
            luaL_error( ms->L, "malformed pattern (missing ']')" );
         if ( *( p++ ) == QPAT_ESC && p < ms->p_end )
            p++;
      } while ( p >= ms->p_end || *p != ']' );
      return p + 1;
   }
   return p;
}

static int qpat_class( int c, int cl )
{
   int res;
   switch ( tolower( cl ) ) {
   case 'a': res = isalpha( c ); break;
   case 'c': res = iscntrl( c ); break;
   case 'd': res = isdigit( c ); break;
   case 'l': res = islower( c ); break;
   case 'p': res = ispunct( c ); break;
   case 's': res = isspace( c ); break;
   case 'u': res = isupper( c ); break;
   case 'w': res = isalnum( c ); break;
   case 'x': res = isxdigit( c ); break;
   case 'z': res = ( c == 0 ); break;
   default: return cl == c;
   }
   if ( isupper( cl ) )
      res = !res;
   return res != 0;
}

/* Tests c against the set from p ('[') to ec (its ']'). */
static int qpat_set( int c, const char *p, const char *ec )
{
   int sig = 1;
   if ( *( p + 1 ) == '^' ) {
      sig = 0;
      p++;
   }
   while ( ++p < ec ) {
      if ( *p == QPAT_ESC ) {
         p++;
         if ( qpat_class( c, (unsigned char)*p ) )
            return sig;
      } else if ( *( p + 1 ) == '-' && p + 2 < ec ) {
         p += 2;
         if ( (unsigned char)*( p - 2 ) <= c && c <= (unsigned char)*p )
            return sig;
      } else if ( (unsigned char)*p == c )
         return sig;
   }
   return !sig;
}

static int qpat_single( int c, const char *p, const char *ep )
{
   switch ( *p ) {
   case '.': return 1;
   case QPAT_ESC: return qpat_class( c, (unsigned char)*( p + 1 ) );
   case '[': return qpat_set( c, p, ep - 1 );
   default: return (unsigned char)*p == c;
   }
}

static const char *qpat_balance( QpatState *ms, const char *s, const char *p )
{
   if ( p + 1 >= ms->p_end )
      luaL_error( ms->L, "unbalanced pattern" );
   if ( s >= ms->src_end || *s != *p )
      return NULL;
   int         b = *p, e = *( p + 1 ), cont = 1;
   const char *from = s;
   while ( ++s < ms->src_end ) {
      if ( *s == e ) {
         if ( --cont == 0 ) {
            qpat_chargeBytes( ms, (size_t)( s - from ) );
            return s + 1;
         }
      } else if ( *s == b )
         cont++;
   }
   qpat_chargeBytes( ms, (size_t)( s - from ) );
   return NULL;
}

static const char *qpat_maxExpand( QpatState *ms, const char *s, const char *p,
                                   const char *ep )
{
   ptrdiff_t i = 0;
   while ( s + i < ms->src_end && qpat_single( (unsigned char)*( s + i ), p, ep ) )
      i++;
   qpat_chargeBytes( ms, (size_t)i );
   /* Tries the rest of the pattern after the longest run, then shorter. */
   for ( ; i >= 0; i-- ) {
      const char *res = qpat_match( ms, s + i, ep + 1 );
      if ( res != NULL )
         return res;
   }
   return NULL;
}

static const char *qpat_minExpand( QpatState *ms, const char *s, const char *p,
                                   const char *ep )
{
   for ( ;; ) {
      const char *res = qpat_match( ms, s, ep + 1 );
      if ( res != NULL )
         return res;
      if ( s < ms->src_end && qpat_single( (unsigned char)*s, p, ep ) )
         s++;
      else
         return NULL;
   }
}

static const char *qpat_startCapture( QpatState *ms, const char *s, const char *p,
                                      int what )
{
   int level = ms->level;
   if ( level >= QPAT_MAXCAPTURES )
      luaL_error( ms->L, "too many captures" );
   ms->capture[level].init = s;
   ms->capture[level].len  = what;
   ms->level               = level + 1;
   const char *res         = qpat_match( ms, s, p );
   if ( res == NULL )
      ms->level--;
   return res;
}

static const char *qpat_endCapture( QpatState *ms, const char *s, const char *p )
{
   int l = ms->level - 1;
   while ( l >= 0 && ms->capture[l].len != QPAT_UNFINISHED )
      l--;
   if ( l < 0 )
      luaL_error( ms->L, "invalid pattern capture" );
   ms->capture[l].len = s - ms->capture[l].init;
   const char *res    = qpat_match( ms, s, p );
   if ( res == NULL )
      ms->capture[l].len = QPAT_UNFINISHED;
   return res;
}

static int qpat_checkCapture( QpatState *ms, int l )
{
   l -= '1';
   if ( l < 0 || l >= ms->level || ms->capture[l].len == QPAT_UNFINISHED )
      luaL_error( ms->L, "invalid capture index" );
   return l;
}

static const char *qpat_backReference( QpatState *ms, const char *s, int l )
{
   l             = qpat_checkCapture( ms, l );
   ptrdiff_t len = ms->capture[l].len;
   if ( len < 0 ) /* A position capture matches nothing. */
      return NULL;
   qpat_chargeBytes( ms, (size_t)len );
   if ( ms->src_end - s >= len && memcmp( ms->capture[l].init, s, (size_t)len ) == 0 )
      return s + len;
   return NULL;
}

static const char *qpat_match( QpatState *ms, const char *s, const char *p )
{
   if ( ++ms->depth > QPAT_MAXDEPTH )
      luaL_error( ms->L, "pattern too complex" );
   qpat_charge( ms, 1 );
init: /* Plain sequences loop here instead of recursing. */
   if ( p >= ms->p_end ) {
      ms->depth--;
      return s;
   }
   switch ( *p ) {
   case '(':
      if ( p + 1 < ms->p_end && *( p + 1 ) == ')' )
         s = qpat_startCapture( ms, s, p + 2, QPAT_POSITION );
      else
         s = qpat_startCapture( ms, s, p + 1, QPAT_UNFINISHED );
      break;
   case ')':
      s = qpat_endCapture( ms, s, p + 1 );
      break;
   case QPAT_ESC:
      switch ( ( p + 1 < ms->p_end ) ? *( p + 1 ) : '\0' ) {
      case 'b':
         s = qpat_balance( ms, s, p + 2 );
         if ( s != NULL ) {
            p += 4;
            goto init;
         }
         break;
      case 'f': {
         p += 2;
         if ( p >= ms->p_end || *p != '[' )
            luaL_error( ms->L, "missing '[' after '%%f' in pattern" );
         const char *ep   = qpat_classEnd( ms, p );
         int         prev = ( s == ms->src_init ) ? 0 : (unsigned char)*( s - 1 );
         if ( qpat_set( prev, p, ep - 1 ) || !qpat_set( qpat_at( ms, s ), p, ep - 1 ) ) {
            s = NULL;
            break;
         }
         p = ep;
         goto init;
      }
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
         s = qpat_backReference( ms, s, (unsigned char)*( p + 1 ) );
         if ( s != NULL ) {
            p += 2;
            goto init;
         }
         break;
      default:
         goto dflt;
      }
      break;
   case '$':
      if ( p + 1 != ms->p_end )
         goto dflt;
      s = ( s == ms->src_end ) ? s : NULL;
      break;
   default:
   dflt: {
      const char *ep = qpat_classEnd( ms, p );
      int         m  = s < ms->src_end && qpat_single( (unsigned char)*s, p, ep );
      switch ( ( ep < ms->p_end ) ? *ep : '\0' ) {
      case '?': {
         const char *res;
         if ( m && ( res = qpat_match( ms, s + 1, ep + 1 ) ) != NULL )
            s = res;
         else {
            p = ep + 1;
            goto init;
         }
         break;
      }
      case '*':
         s = qpat_maxExpand( ms, s, p, ep );
         break;
      case '+':
         s = m ? qpat_maxExpand( ms, s + 1, p, ep ) : NULL;
         break;
      case '-':
         s = qpat_minExpand( ms, s, p, ep );
         break;
      default:
         if ( m ) {
            s++;
            p = ep;
            goto init;
         }
         s = NULL;
      }
      break;
   }
   }
   ms->depth--;
   return s;
}

static void qpat_prepare( QpatState *ms, lua_State *L, const char *s, size_t ls,
                          const char *p, size_t lp )
{
   ms->L        = L;
   ms->src_init = s;
   ms->src_end  = s + ls;
   /* The pattern ends at its first NUL byte, as it always has. */
   ms->p_end = p + strnlen( p, lp );
   ms->steps = 0;
   ms->level = 0;
   ms->depth = 0;
}

static void qpat_pushCapture( QpatState *ms, int i, const char *s, const char *e )
{
   if ( i >= ms->level ) {
      if ( i != 0 )
         luaL_error( ms->L, "invalid capture index" );
      lua_pushlstring( ms->L, s, (size_t)( e - s ) ); /* The whole match. */
      return;
   }
   ptrdiff_t l = ms->capture[i].len;
   if ( l == QPAT_UNFINISHED )
      luaL_error( ms->L, "unfinished capture" );
   if ( l == QPAT_POSITION )
      lua_pushinteger( ms->L, ms->capture[i].init - ms->src_init + 1 );
   else
      lua_pushlstring( ms->L, ms->capture[i].init, (size_t)l );
}

static int qpat_pushCaptures( QpatState *ms, const char *s, const char *e )
{
   int nlevels = ( ms->level == 0 && s != NULL ) ? 1 : ms->level;
   luaL_checkstack( ms->L, nlevels, "too many captures" );
   for ( int i = 0; i < nlevels; i++ )
      qpat_pushCapture( ms, i, s, e );
   return nlevels;
}

static int qpat_hasSpecials( const char *p, size_t l )
{
   for ( size_t i = 0; i < l; i++ )
      if ( p[i] != '\0' && strchr( QPAT_SPECIALS, p[i] ) != NULL )
         return 1;
   return 0;
}

/* The byte offset a start argument names: negative from the end, clamped
 * into the subject. */
static size_t qpat_start( lua_State *L, int arg, size_t len )
{
   lua_Integer start = luaL_optinteger( L, arg, 1 );
   if ( start < 0 )
      start += (lua_Integer)len;
   else
      start--;
   if ( start < 0 )
      start = 0;
   return ( (size_t)start > len ) ? len : (size_t)start;
}

static int qpat_findAux( lua_State *L, int find )
{
   size_t      ls, lp;
   const char *s  = luaL_checklstring( L, 1, &ls );
   const char *p  = luaL_checklstring( L, 2, &lp );
   size_t      st = qpat_start( L, 3, ls );
   QpatState   ms;
   qpat_prepare( &ms, L, s, ls, p, lp );
   if ( find && ( lua_toboolean( L, 4 ) || !qpat_hasSpecials( p, lp ) ) ) {
      /* A plain search, in time linear in the subject and the text. */
      qpat_chargeBytes( &ms, ls - st + lp );
      qpat_flush( &ms );
      const char *q = ( lp == 0 ) ? s + st
                                  : (const char *)memmem( s + st, ls - st, p, lp );
      if ( q != NULL ) {
         lua_pushinteger( L, q - s + 1 );
         lua_pushinteger( L, q - s + (lua_Integer)lp );
         return 2;
      }
   } else {
      const char *sstr   = s + st;
      int         anchor = ( p < ms.p_end && *p == '^' );
      if ( anchor )
         p++;
      do {
         ms.level = ms.depth = 0;
         const char *e = qpat_match( &ms, sstr, p );
         if ( e != NULL ) {
            qpat_flush( &ms );
            if ( find ) {
               lua_pushinteger( L, sstr - s + 1 );
               lua_pushinteger( L, e - s );
               return qpat_pushCaptures( &ms, NULL, NULL ) + 2;
            }
            return qpat_pushCaptures( &ms, sstr, e );
         }
      } while ( sstr++ < ms.src_end && !anchor );
      qpat_flush( &ms );
   }
   lua_pushnil( L );
   return 1;
}

static int qpat_find( lua_State *L )
{
   return qpat_findAux( L, 1 );
}

static int qpat_matchL( lua_State *L )
{
   return qpat_findAux( L, 0 );
}

static int qpat_gmatchNext( lua_State *L )
{
   size_t      ls, lp;
   const char *s   = lua_tolstring( L, lua_upvalueindex( 1 ), &ls );
   const char *p   = lua_tolstring( L, lua_upvalueindex( 2 ), &lp );
   lua_Integer pos = lua_tointeger( L, lua_upvalueindex( 3 ) );
   QpatState   ms;
   qpat_prepare( &ms, L, s, ls, p, lp );
   for ( const char *src = s + pos; src <= ms.src_end; src++ ) {
      ms.level = ms.depth = 0;
      const char *e = qpat_match( &ms, src, p );
      if ( e != NULL ) {
         lua_Integer next = e - s;
         if ( e == src )
            next++; /* An empty match moves on by one. */
         lua_pushinteger( L, next );
         lua_replace( L, lua_upvalueindex( 3 ) );
         qpat_flush( &ms );
         return qpat_pushCaptures( &ms, src, e );
      }
   }
   lua_pushinteger( L, (lua_Integer)ls + 1 );
   lua_replace( L, lua_upvalueindex( 3 ) );
   qpat_flush( &ms );
   return 0;
}

static int qpat_gmatch( lua_State *L )
{
   luaL_checkstring( L, 1 );
   luaL_checkstring( L, 2 );
   lua_settop( L, 2 );
   lua_pushinteger( L, 0 );
   lua_pushcclosure( L, qpat_gmatchNext, 3 );
   return 1;
}

/* Adds a replacement string, expanding %0-%9; "%" before anything else
 * stands for that byte. */
static void qpat_addString( QpatState *ms, luaL_Buffer *b, const char *s, const char *e )
{
   size_t      l;
   const char *news = lua_tolstring( ms->L, 3, &l );
   for ( size_t i = 0; i < l; i++ ) {
      if ( news[i] != QPAT_ESC ) {
         luaL_addchar( b, news[i] );
         continue;
      }
      i++;
      int c = ( i < l ) ? (unsigned char)news[i] : 0;
      if ( !isdigit( c ) )
         luaL_addchar( b, (char)c );
      else if ( c == '0' )
         luaL_addlstring( b, s, (size_t)( e - s ) );
      else {
         qpat_pushCapture( ms, c - '1', s, e );
         luaL_addvalue( b );
      }
   }
   qpat_chargeBytes( ms, l );
}

static void qpat_addValue( QpatState *ms, luaL_Buffer *b, const char *s, const char *e )
{
   lua_State *L = ms->L;
   switch ( lua_type( L, 3 ) ) {
   case LUA_TFUNCTION: {
      qpat_flush( ms );
      qlua_checkNesting( L );
      lua_pushvalue( L, 3 );
      int n = qpat_pushCaptures( ms, s, e );
      lua_call( L, n, 1 );
      break;
   }
   case LUA_TTABLE:
      qpat_flush( ms );
      qlua_checkNesting( L );
      qpat_pushCapture( ms, 0, s, e );
      lua_gettable( L, 3 );
      break;
   default:
      qpat_addString( ms, b, s, e );
      return;
   }
   if ( !lua_toboolean( L, -1 ) ) { /* false or nil keeps the match */
      lua_pop( L, 1 );
      lua_pushlstring( L, s, (size_t)( e - s ) );
   } else if ( !lua_isstring( L, -1 ) )
      luaL_error( L, "invalid replacement value (a %s)", luaL_typename( L, -1 ) );
   luaL_addvalue( b );
}

static int qpat_gsub( lua_State *L )
{
   size_t      srcl, lp;
   const char *src   = luaL_checklstring( L, 1, &srcl );
   const char *p     = luaL_checklstring( L, 2, &lp );
   int         tr    = lua_type( L, 3 );
   lua_Integer max_s = luaL_optinteger( L, 4, (lua_Integer)srcl + 1 );
   luaL_argcheck( L,
                  tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION ||
                     tr == LUA_TTABLE,
                  3, "string/function/table expected" );
   QpatState ms;
   qpat_prepare( &ms, L, src, srcl, p, lp );
   int anchor = ( p < ms.p_end && *p == '^' );
   if ( anchor )
      p++;
   luaL_Buffer b;
   luaL_buffinit( L, &b );
   lua_Integer n = 0;
   while ( n < max_s ) {
      ms.level = ms.depth = 0;
      const char *e = qpat_match( &ms, src, p );
      if ( e != NULL ) {
         n++;
         qpat_chargeBytes( &ms, (size_t)( e - src ) );
         qpat_addValue( &ms, &b, src, e );
      }
      if ( e != NULL && e > src )
         src = e;
      else if ( src < ms.src_end )
         luaL_addchar( &b, *src++ );
      else
         break;
      if ( anchor )
         break;
   }
   qpat_chargeBytes( &ms, (size_t)( ms.src_end - src ) );
   qpat_flush( &ms );
   luaL_addlstring( &b, src, (size_t)( ms.src_end - src ) );
   luaL_pushresult( &b );
   lua_pushinteger( L, n );
   return 2;
}

void qlua_patternRegister( lua_State *L )
{
   static const luaL_Reg funcs[] = {
      { "find", qpat_find },
      { "match", qpat_matchL },
      { "gmatch", qpat_gmatch },
      { "gsub", qpat_gsub },
      { 0, 0 } };
   lua_getglobal( L, "string" );
   for ( const luaL_Reg *f = funcs; f->name != NULL; f++ ) {
      lua_pushcfunction( L, f->func );
      lua_setfield( L, -2, f->name );
   }
   lua_pop( L, 1 );
}
