/*
 * The pattern functions of the string library (find, match, gmatch, gsub),
 * as scripts have always known them, with a matcher that counts its work.
 *
 * The matcher backtracks: repetitions that overlap on a long subject take
 * time growing as a power of its length, and one long item (a literal run,
 * a set of thousands of members) is walked again at every place it is
 * tried, all inside one native call the count hook of the script budget
 * never interrupts.  So every try, and every byte read, compared or copied
 * of the subject, the pattern or a replacement, is metered as it goes, and
 * charged in batches: an ordinary search costs what it did, and a runaway
 * one is stopped inside the call with the call's runaway error.
 *
 * The meter's units are counted where the bytes are touched, in the few
 * functions every loop goes through: qpat_classEnd (an item of the
 * pattern), qpat_single (a subject byte against an item, with the walk of
 * a set), qpat_balance, qpat_backReference, and the set-up, capture and
 * copying steps of each function.
 */
#include "qlua_pattern.h"

#include <array>
#include <stdint.h>
#include <string.h>

#include "qlua.h"

#define QPAT_MAXDEPTH 200   /* Nested matcher calls of one attempt. */
#define QPAT_MAXCAPTURES 32 /* Captures one pattern may open. */
#define QPAT_UNFINISHED ( -1 )
#define QPAT_POSITION ( -2 )
#define QPAT_ESC '%'
#define QPAT_SPECIALS "^$*+?.([%-"

typedef struct QpatState_ {
   const char      *src_init; /* Start of the subject. */
   const char      *src_end;  /* End of the subject. */
   const char      *p_end;    /* End of the pattern (its first NUL byte). */
   lua_State       *L;
   int              depth;    /* Nested matcher calls of the current attempt. */
   QluaPatternMeter meter;    /* Work not charged yet. */
   int              level;    /* Captures opened so far. */
   struct {
      const char *init;
      ptrdiff_t   len;
   } capture[QPAT_MAXCAPTURES];
} QpatState;

void qlua_patternFlush( QluaPatternMeter *m )
{
   int64_t due = m->units;
   m->units    = 0;
   if ( due > 0 )
      qlua_charge( m->L, (double)due / QLUA_PATTERN_UNITS_PER_STEP );
}

void qlua_patternOutInit( lua_State *L, QluaPatternOut *out, size_t hint )
{
   out->cap  = ( hint < 64 ) ? 64 : hint;
   out->len  = 0;
   out->data = (char *)lua_newuserdata( L, out->cap );
   out->slot = lua_gettop( L );
}

void qlua_patternOutAdd( QluaPatternMeter *m, QluaPatternOut *out, const char *s,
                         size_t n )
{
   qlua_patternWork( m, QLUA_PATTERN_COPY * (int64_t)n );
   if ( n > out->cap - out->len ) {
      size_t cap = out->cap;
      while ( n > cap - out->len ) {
         if ( cap > SIZE_MAX / 2 )
            luaL_error( m->L, "not enough memory" );
         cap *= 2;
      }
      /* The allocation is charged as it is made; the copy here. */
      qlua_patternWork( m, QLUA_PATTERN_COPY * (int64_t)out->len );
      char *data = (char *)lua_newuserdata( m->L, cap );
      memcpy( data, out->data, out->len );
      lua_replace( m->L, out->slot );
      out->data = data;
      out->cap  = cap;
   }
   memcpy( out->data + out->len, s, n );
   out->len += n;
}

void qlua_patternOutAddTop( QluaPatternMeter *m, QluaPatternOut *out )
{
   size_t      n;
   const char *s = lua_tolstring( m->L, -1, &n );
   qlua_patternOutAdd( m, out, s, n );
   lua_pop( m->L, 1 );
}

void qlua_patternOutPush( QluaPatternMeter *m, QluaPatternOut *out )
{
   qlua_patternWork( m, QLUA_PATTERN_COPY * (int64_t)out->len );
   qlua_patternFlush( m );
   lua_pushlstring( m->L, out->data, out->len );
}

static void qpat_work( QpatState *ms, int64_t units )
{
   qlua_patternWork( &ms->meter, units );
}

static void qpat_flush( QpatState *ms )
{
   qlua_patternFlush( &ms->meter );
}

static const char *qpat_match( QpatState *ms, const char *s, const char *p );

/* The byte at s, or 0 at the end (the subject reads as NUL-terminated). */
static int qpat_at( const QpatState *ms, const char *s )
{
   return ( s < ms->src_end ) ? (unsigned char)*s : 0;
}

/* Moves past one pattern item (a byte, a class escape or a set). */
static const char *qpat_classEnd( QpatState *ms, const char *p )
{
   const char *from = p;
   if ( *p++ == QPAT_ESC ) {
      if ( p >= ms->p_end )
         luaL_error( ms->L, "malformed pattern (ends with '%%')" );
      qpat_work( ms, 2 );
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
      qpat_work( ms, p + 1 - from );
      return p + 1;
   }
   qpat_work( ms, 1 );
   return p;
}

/* The character classes of the C locale (see qlua_patternClass). */
enum {
   QPAT_ALPHA  = 1 << 0,
   QPAT_CNTRL  = 1 << 1,
   QPAT_DIGIT  = 1 << 2,
   QPAT_GRAPH  = 1 << 3,
   QPAT_LOWER  = 1 << 4,
   QPAT_PUNCT  = 1 << 5,
   QPAT_SPACE  = 1 << 6,
   QPAT_UPPER  = 1 << 7,
   QPAT_XDIGIT = 1 << 8,
};

static constexpr std::array<uint16_t, 256> qpat_makeClasses( void )
{
   std::array<uint16_t, 256> t{};
   for ( int c = 0; c < 128; c++ ) {
      int f = 0;
      if ( c < 32 || c == 127 )
         f |= QPAT_CNTRL;
      if ( ( c >= 9 && c <= 13 ) || c == ' ' )
         f |= QPAT_SPACE;
      if ( c >= '0' && c <= '9' )
         f |= QPAT_DIGIT | QPAT_XDIGIT;
      if ( c >= 'a' && c <= 'z' )
         f |= QPAT_LOWER | QPAT_ALPHA;
      if ( c >= 'A' && c <= 'Z' )
         f |= QPAT_UPPER | QPAT_ALPHA;
      if ( ( c >= 'a' && c <= 'f' ) || ( c >= 'A' && c <= 'F' ) )
         f |= QPAT_XDIGIT;
      if ( c > ' ' && c < 127 ) {
         f |= QPAT_GRAPH;
         if ( !( f & ( QPAT_ALPHA | QPAT_DIGIT ) ) )
            f |= QPAT_PUNCT;
      }
      t[c] = (uint16_t)f;
   }
   return t;
}

static constexpr std::array<uint16_t, 256> qpat_classes = qpat_makeClasses();

static constexpr std::array<bool, 256> qpat_makeSpecials( void )
{
   std::array<bool, 256> t{};
   for ( const char *c = QPAT_SPECIALS; *c != '\0'; c++ )
      t[(unsigned char)*c] = true;
   return t;
}

/* The bytes that make a pattern more than a plain text. */
static constexpr std::array<bool, 256> qpat_special = qpat_makeSpecials();

int qlua_patternClass( int c, int cl )
{
   int mask;
   switch ( ( cl >= 'A' && cl <= 'Z' ) ? cl + ( 'a' - 'A' ) : cl ) {
   case 'a': mask = QPAT_ALPHA; break;
   case 'c': mask = QPAT_CNTRL; break;
   case 'd': mask = QPAT_DIGIT; break;
   case 'g': mask = QPAT_GRAPH; break;
   case 'l': mask = QPAT_LOWER; break;
   case 'p': mask = QPAT_PUNCT; break;
   case 's': mask = QPAT_SPACE; break;
   case 'u': mask = QPAT_UPPER; break;
   case 'w': mask = QPAT_ALPHA | QPAT_DIGIT; break;
   case 'x': mask = QPAT_XDIGIT; break;
   case 'z': mask = 0; break;
   default: return cl == c;
   }
   int res = ( mask != 0 ) ? ( qpat_classes[c] & mask ) != 0 : c == 0;
   return ( cl >= 'A' && cl <= 'Z' ) ? !res : res;
}

/* Tests c against the set from p ('[') to ec (its ']'), metering the
 * members walked. */
static int qpat_set( QpatState *ms, int c, const char *p, const char *ec )
{
   const char *from = p;
   int         sig  = 1, res = -1;
   if ( *( p + 1 ) == '^' ) {
      sig = 0;
      p++;
   }
   while ( res < 0 && ++p < ec ) {
      if ( *p == QPAT_ESC ) {
         p++;
         if ( qlua_patternClass( c, (unsigned char)*p ) )
            res = sig;
      } else if ( *( p + 1 ) == '-' && p + 2 < ec ) {
         p += 2;
         if ( (unsigned char)*( p - 2 ) <= c && c <= (unsigned char)*p )
            res = sig;
      } else if ( (unsigned char)*p == c )
         res = sig;
   }
   qpat_work( ms, p - from );
   return ( res < 0 ) ? !sig : res;
}

/* Tests the subject byte c against the item p..ep. */
static int qpat_single( QpatState *ms, int c, const char *p, const char *ep )
{
   qpat_work( ms, QLUA_PATTERN_TEST );
   switch ( *p ) {
   case '.': return 1;
   case QPAT_ESC: return qlua_patternClass( c, (unsigned char)*( p + 1 ) );
   case '[': return qpat_set( ms, c, p, ep - 1 );
   default: return (unsigned char)*p == c;
   }
}

static const char *qpat_balance( QpatState *ms, const char *s, const char *p )
{
   if ( p + 1 >= ms->p_end )
      luaL_error( ms->L, "unbalanced pattern" );
   qpat_work( ms, 2 );
   if ( s >= ms->src_end || *s != *p )
      return NULL;
   int         b = *p, e = *( p + 1 ), cont = 1;
   const char *from = s;
   while ( ++s < ms->src_end ) {
      if ( *s == e ) {
         if ( --cont == 0 ) {
            qpat_work( ms, s - from );
            return s + 1;
         }
      } else if ( *s == b )
         cont++;
   }
   qpat_work( ms, s - from );
   return NULL;
}

static const char *qpat_maxExpand( QpatState *ms, const char *s, const char *p,
                                   const char *ep )
{
   ptrdiff_t i = 0;
   while ( s + i < ms->src_end && qpat_single( ms, (unsigned char)*( s + i ), p, ep ) )
      i++;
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
      if ( s < ms->src_end && qpat_single( ms, (unsigned char)*s, p, ep ) )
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
   if ( ms->src_end - s < len ) {
      qpat_work( ms, 1 );
      return NULL;
   }
   qpat_work( ms, 1 + len );
   return ( memcmp( ms->capture[l].init, s, (size_t)len ) == 0 ) ? s + len : NULL;
}

static const char *qpat_match( QpatState *ms, const char *s, const char *p )
{
   if ( ++ms->depth > QPAT_MAXDEPTH )
      luaL_error( ms->L, "pattern too complex" );
   qpat_work( ms, QLUA_PATTERN_TRY );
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
         if ( qpat_set( ms, prev, p, ep - 1 ) ||
              !qpat_set( ms, qpat_at( ms, s ), p, ep - 1 ) ) {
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
      int         m  = s < ms->src_end && qpat_single( ms, (unsigned char)*s, p, ep );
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
   ms->p_end       = p + strnlen( p, lp );
   ms->meter.L     = L;
   ms->meter.units = 0;
   ms->level       = 0;
   ms->depth       = 0;
   qpat_work( ms, ms->p_end - p );
}

static void qpat_pushCapture( QpatState *ms, int i, const char *s, const char *e )
{
   if ( i >= ms->level ) {
      if ( i != 0 )
         luaL_error( ms->L, "invalid capture index" );
      qpat_work( ms, 1 + ( e - s ) );
      lua_pushlstring( ms->L, s, (size_t)( e - s ) ); /* The whole match. */
      return;
   }
   ptrdiff_t l = ms->capture[i].len;
   if ( l == QPAT_UNFINISHED )
      luaL_error( ms->L, "unfinished capture" );
   qpat_work( ms, 1 + ( ( l > 0 ) ? l : 0 ) );
   if ( l == QPAT_POSITION )
      lua_pushinteger( ms->L, ms->capture[i].init - ms->src_init + 1 );
   else
      lua_pushlstring( ms->L, ms->capture[i].init, (size_t)l );
}

/* Pushes the captures (the whole match s..e when there are none) and
 * charges all work so far; returns how many. */
static int qpat_pushCaptures( QpatState *ms, const char *s, const char *e )
{
   int nlevels = ( ms->level == 0 && s != NULL ) ? 1 : ms->level;
   luaL_checkstack( ms->L, nlevels, "too many captures" );
   for ( int i = 0; i < nlevels; i++ )
      qpat_pushCapture( ms, i, s, e );
   qpat_flush( ms );
   return nlevels;
}

int qlua_patternHasSpecials( const char *p, size_t l )
{
   for ( size_t i = 0; i < l; i++ )
      if ( qpat_special[(unsigned char)p[i]] )
         return 1;
   return 0;
}

/* Whether the pattern is a plain text, metering the bytes looked at. */
static int qpat_isPlain( QpatState *ms, const char *p, size_t lp )
{
   qpat_work( ms, (int64_t)lp );
   return !qlua_patternHasSpecials( p, lp );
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
   if ( find && ( lua_toboolean( L, 4 ) || qpat_isPlain( &ms, p, lp ) ) ) {
      /* A plain search, in time linear in the subject and the text. */
      qpat_work( &ms, QLUA_PATTERN_SEARCH * (int64_t)( ls - st + lp ) );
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
static void qpat_addString( QpatState *ms, QluaPatternOut *out, const char *s, const char *e )
{
   size_t      l;
   const char *news = lua_tolstring( ms->L, 3, &l );
   const char *end  = news + l;
   qpat_work( ms, (int64_t)l );
   while ( news < end ) {
      const char *esc = (const char *)memchr( news, QPAT_ESC, (size_t)( end - news ) );
      if ( esc == NULL )
         esc = end;
      qlua_patternOutAdd( &ms->meter, out, news, (size_t)( esc - news ) );
      if ( esc == end )
         break;
      /* A "%" ending the text stands for a NUL byte, as it always has. */
      char c = ( esc + 1 < end ) ? esc[1] : '\0';
      news   = ( esc + 1 < end ) ? esc + 2 : end;
      if ( c < '0' || c > '9' )
         qlua_patternOutAdd( &ms->meter, out, &c, 1 );
      else if ( c == '0' )
         qlua_patternOutAdd( &ms->meter, out, s, (size_t)( e - s ) );
      else {
         qpat_pushCapture( ms, c - '1', s, e );
         qlua_patternOutAddTop( &ms->meter, out );
      }
   }
}

static void qpat_addValue( QpatState *ms, QluaPatternOut *out, const char *s, const char *e )
{
   lua_State *L = ms->L;
   switch ( lua_type( L, 3 ) ) {
   case LUA_TFUNCTION: {
      qlua_checkNesting( L );
      lua_pushvalue( L, 3 );
      int n = qpat_pushCaptures( ms, s, e );
      lua_call( L, n, 1 );
      break;
   }
   case LUA_TTABLE:
      qlua_checkNesting( L );
      qpat_pushCapture( ms, 0, s, e );
      qpat_flush( ms ); /* An __index metamethod runs as script code. */
      lua_gettable( L, 3 );
      break;
   default:
      qpat_addString( ms, out, s, e );
      return;
   }
   if ( !lua_toboolean( L, -1 ) ) { /* false or nil keeps the match */
      lua_pop( L, 1 );
      lua_pushlstring( L, s, (size_t)( e - s ) );
   } else if ( !lua_isstring( L, -1 ) )
      luaL_error( L, "invalid replacement value (a %s)", luaL_typename( L, -1 ) );
   qlua_patternOutAddTop( &ms->meter, out );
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
   QluaPatternOut out;
   qlua_patternOutInit( L, &out, srcl );
   const char *kept = src; /* Start of the bytes no match has replaced yet. */
   lua_Integer n    = 0;
   while ( n < max_s ) {
      ms.level = ms.depth = 0;
      const char *e = qpat_match( &ms, src, p );
      if ( e != NULL ) {
         n++;
         qlua_patternOutAdd( &ms.meter, &out, kept, (size_t)( src - kept ) );
         qpat_addValue( &ms, &out, src, e );
         kept = e;
      }
      if ( e != NULL && e > src )
         src = e;
      else if ( src < ms.src_end )
         src++;
      else
         break;
      if ( anchor )
         break;
   }
   qlua_patternOutAdd( &ms.meter, &out, kept, (size_t)( ms.src_end - kept ) );
   qlua_patternOutPush( &ms.meter, &out );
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
