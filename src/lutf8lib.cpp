/*
 * The utf8 script module.
 *
 * Every function works on byte pointers into the Lua string and an end
 * pointer; no step ever reads at or past the end, whatever the bytes are
 * (runs of continuation bytes, sequences cut short, 0xFE/0xFF), because
 * scripts hand us text from anywhere.
 */
#include "lutf8lib.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "lutf8lib_tables.h"
#include "qlua.h"
#include "qlua_pattern.h"

typedef uint32_t utfint;

#define UTF8_MAX 0x10FFFFu
#define MAXCCALLS 200       /* Recursion budget of one matcher attempt. */
#define MAXCAPTURES 32      /* Captures one pattern may open. */
#define CAP_UNFINISHED ( -1 )
#define CAP_POSITION ( -2 )
#define L_ESC '%'

/* One UTF-8 character of Lua's byte-based string library. */
static const char UTF8PATT[] = "[%z\x01-\x7F\xC2-\xF4][\x80-\xBF]*";

/* Least value of a sequence of 1..6 bytes; below it a sequence is overlong. */
static const utfint limits[] = { 0, 0x80, 0x800, 0x10000u, 0x200000u, 0x4000000u };

static inline int iscont( const char *p )
{
   return ( (unsigned char)*p & 0xC0 ) == 0x80;
}

/*
 * Decoding and encoding.
 */
/* Decodes the character at s (s < e); returns the byte after it, or NULL
 * when the sequence is invalid (strict also rejects surrogates and values
 * above U+10FFFF). */
static const char *utf8_decode( const char *s, const char *e, utfint *val,
                                int strict )
{
   unsigned c = (unsigned char)s[0];
   *val       = 0;
   if ( c < 0x80 ) {
      *val = c;
      return s + 1;
   }
   if ( c < 0xC0 || c >= 0xFE ) /* Stray continuation, or over 6 bytes. */
      return NULL;
   int len = 2;
   while ( c & ( 0x80u >> len ) )
      len++;
   if ( e - s < len )
      return NULL;
   utfint res = c & ( 0x7Fu >> len );
   for ( int i = 1; i < len; i++ ) {
      if ( !iscont( &s[i] ) )
         return NULL;
      res = ( res << 6 ) | ( (unsigned char)s[i] & 0x3F );
   }
   if ( res < limits[len - 1] )
      return NULL;
   if ( strict && ( res > UTF8_MAX || ( res >= 0xD800u && res <= 0xDFFFu ) ) )
      return NULL;
   *val = res;
   return s + len;
}

/* Decodes laxly and raises the script error on an invalid sequence.  Most
 * text is ASCII: the matcher decodes every character it looks at, so a
 * single byte takes no call. */
static inline const char *utf8_safe_decode( lua_State *L, const char *s,
                                            const char *e, utfint *val )
{
   if ( (unsigned char)*s < 0x80 ) {
      *val = (unsigned char)*s;
      return s + 1;
   }
   s = utf8_decode( s, e, val, 0 );
   if ( s == NULL )
      luaL_error( L, "invalid UTF-8 code" );
   return s;
}

/* Encodes x into the end of buf[8]; returns the number of bytes, which end
 * at buf + 8. Values past 31 bits come out as a 7-byte form. */
static int utf8_encode( char *buf, utfint x )
{
   int n = 1;
   if ( x < 0x80 ) {
      buf[7] = (char)x;
      return 1;
   }
   utfint mfb = 0x3f; /* Payload room left in the lead byte. */
   do {
      buf[8 - n++] = (char)( 0x80 | ( x & 0x3f ) );
      x >>= 6;
      mfb >>= 1;
   } while ( x > mfb );
   buf[8 - n] = (char)( ( ~mfb << 1 ) | x );
   return n;
}

static void add_utf8( luaL_Buffer *b, utfint x )
{
   char buf[8];
   int  n = utf8_encode( buf, x );
   luaL_addlstring( b, buf + 8 - n, n );
}

/* Start of the character after the one at s (never past e). */
static const char *utf8_next( const char *s, const char *e )
{
   if ( s < e )
      s++;
   while ( s < e && iscont( s ) )
      s++;
   return s;
}

/* Start of the character before e (never before s). */
static const char *utf8_prev( const char *s, const char *e )
{
   while ( s < e && iscont( e - 1 ) )
      e--;
   return ( s < e ) ? e - 1 : s;
}

/* Byte position relative to a string of length len; one before it gives 0. */
/* a + b held at the ends of the integer range: a script's default width
 * may be anything, and the sums must not overflow. */
static lua_Integer u_addsat( lua_Integer a, lua_Integer b )
{
   lua_Integer r;
   if ( !__builtin_add_overflow( a, b, &r ) )
      return r;
   return ( b > 0 ) ? PTRDIFF_MAX : PTRDIFF_MIN;
}

static lua_Integer u_posrelat( lua_Integer pos, size_t len )
{
   if ( pos >= 0 )
      return pos;
   if ( (size_t)0 - (size_t)pos > len )
      return 0;
   return (lua_Integer)len + pos + 1;
}

/*
 * Character tables.
 */
template <class T, size_t N>
static const T *table_find( const T ( &t )[N], utfint c )
{
   size_t lo = 0, hi = N;
   while ( lo < hi ) { /* First entry whose last is at or above c. */
      size_t mid = ( lo + hi ) / 2;
      if ( t[mid].last < c )
         lo = mid + 1;
      else
         hi = mid;
   }
   if ( lo == N || c < t[lo].first )
      return NULL;
   if ( t[lo].step == 0 )
      return ( c == t[lo].first ) ? &t[lo] : NULL;
   return ( ( c - t[lo].first ) % t[lo].step == 0 ) ? &t[lo] : NULL;
}

template <size_t N>
static int in_table( const CodeRange ( &t )[N], utfint c )
{
   return table_find( t, c ) != NULL;
}

template <size_t N>
static utfint map_code( const CodeMapping ( &t )[N], utfint c )
{
   const CodeMapping *m = table_find( t, c );
   return m ? (utfint)( c + (utfint)m->offset ) : c;
}

static utfint utf8_tolower( utfint c )
{
   return map_code( tolower_table, c );
}

/* Terminal columns taken by c; ambi is the width of ambiguous characters.
 * Combining marks are tested before the ambiguous ones: most combining
 * diacritics are of ambiguous East Asian width, yet they sit on the
 * previous character and take no column of their own. */
static int utf8_width( utfint c, int ambi )
{
   if ( in_table( doublewidth_table, c ) )
      return 2;
   if ( in_table( compose_table, c ) )
      return 0;
   if ( in_table( ambiwidth_table, c ) )
      return ambi;
   if ( in_table( unprintable_table, c ) )
      return 0;
   return 1;
}

/*
 * Every function here walks its strings byte by byte, so each charges the
 * bytes it walks, decodes or copies to the running script call (as the
 * matcher below does): a loop of calls on long text runs out of budget
 * like a loop of instructions, whatever the function.  A walk whose length
 * is known before it starts is charged first; a search, once it ends.
 */
static void u_charge( lua_State *L, ptrdiff_t bytes )
{
   if ( bytes > 0 )
      qlua_chargeBytes( L, (double)bytes );
}

/*
 * Character ranges by index.
 */
/* Finds the bytes [*b, *f) of characters i..j (indices from 1, negative
 * from the end); false when the range is empty. */
static int char_range( lua_State *L, const char *s, const char *e, lua_Integer i,
                       lua_Integer j, const char **b, const char **f )
{
   const char *p = s;
   if ( i > 0 ) {
      for ( ; i > 1 && p < e; i-- )
         p = utf8_next( p, e );
      if ( i > 1 )
         p = e;
   } else if ( i < 0 ) {
      p = e;
      for ( ; i < 0 && p > s; i++ )
         p = utf8_prev( s, p );
   }
   const char *q = s;
   if ( j > 0 ) {
      for ( ; j > 0 && q < e; j-- )
         q = utf8_next( q, e );
   } else if ( j < 0 ) {
      q = e;
      for ( ; j < -1 && q > s; j++ )
         q = utf8_prev( s, q );
   }
   *b = p;
   *f = q;
   u_charge( L, ( ( i >= 0 ) ? p - s : e - p ) + ( ( j >= 0 ) ? q - s : e - q ) );
   return p < q;
}

/* Pushes the byte position and code point of the character reached by
 * moving n character starts from byte index idx (0-based; -1 is just before
 * the string); n = 0 takes the character containing idx. Pushes nothing when
 * that lies outside the string or at its end. Invalid sequences give 0. */
static int push_char_at( lua_State *L, const char *s, size_t len,
                         lua_Integer idx, lua_Integer n )
{
   lua_Integer l = (lua_Integer)len;
   if ( idx > l )
      idx = l;
   const lua_Integer from = idx;
   int               out  = 0; /* Walked off either end. */
   if ( n == 0 ) {
      if ( idx < 0 || idx >= l )
         return 0;
      while ( idx > 0 && iscont( s + idx ) )
         idx--;
   }
   for ( ; n > 0 && !out; n-- ) {
      out = idx >= l;
      idx++;
      while ( idx < l && iscont( s + idx ) )
         idx++;
   }
   for ( ; n < 0 && !out; n++ ) {
      out = idx <= 0;
      idx--;
      while ( idx > 0 && iscont( s + idx ) )
         idx--;
   }
   u_charge( L, ( idx > from ) ? idx - from : from - idx );
   if ( out || idx < 0 || idx >= l )
      return 0;
   utfint code;
   if ( utf8_decode( s + idx, s + len, &code, 0 ) == NULL )
      code = 0;
   lua_pushinteger( L, idx + 1 );
   lua_pushinteger( L, code );
   return 2;
}

/*
 * Position and decoding functions.
 */
static int Lutf8_offset( lua_State *L )
{
   size_t      len;
   const char *s    = luaL_checklstring( L, 1, &len );
   lua_Integer n    = luaL_checkinteger( L, 2 );
   lua_Integer posi = ( n >= 0 ) ? 1 : (lua_Integer)len + 1;
   posi             = u_posrelat( luaL_optinteger( L, 3, posi ), len );
   luaL_argcheck( L, 1 <= posi && --posi <= (lua_Integer)len, 3,
                  "position out of range" );
   lua_Integer l    = (lua_Integer)len;
   lua_Integer from = posi;
   if ( n == 0 ) {
      while ( posi > 0 && posi < l && iscont( s + posi ) )
         posi--;
   } else {
      if ( posi < l && iscont( s + posi ) )
         return luaL_error( L, "initial position is a continuation byte" );
      if ( n < 0 ) {
         while ( n < 0 && posi > 0 ) {
            do {
               posi--;
            } while ( posi > 0 && iscont( s + posi ) );
            n++;
         }
      } else {
         n--;
         while ( n > 0 && posi < l ) {
            do {
               posi++;
            } while ( posi < l && iscont( s + posi ) );
            n--;
         }
      }
   }
   u_charge( L, ( posi > from ) ? posi - from : from - posi );
   if ( n == 0 )
      lua_pushinteger( L, posi + 1 );
   else
      lua_pushnil( L );
   return 1;
}

static int codes_iter( lua_State *L, int strict )
{
   size_t      len;
   const char *s = luaL_checklstring( L, 1, &len );
   lua_Integer i = lua_isnumber( L, 2 ) ? lua_tointeger( L, 2 ) : 0;
   lua_Integer l = (lua_Integer)len;
   if ( i < 0 )
      i = 0;
   if ( i > l )
      return 0;
   const lua_Integer from = i;
   while ( i < l && iscont( s + i ) )
      i++;
   u_charge( L, i - from );
   if ( i >= l )
      return 0;
   utfint code;
   if ( utf8_decode( s + i, s + len, &code, strict ) == NULL )
      return luaL_error( L, "invalid UTF-8 code" );
   lua_pushinteger( L, i + 1 );
   lua_pushinteger( L, code );
   return 2;
}

static int codes_strict( lua_State *L )
{
   return codes_iter( L, 1 );
}

static int codes_lax( lua_State *L )
{
   return codes_iter( L, 0 );
}

static int Lutf8_codes( lua_State *L )
{
   int lax = lua_toboolean( L, 2 );
   luaL_checkstring( L, 1 );
   lua_pushcfunction( L, lax ? codes_lax : codes_strict );
   lua_pushvalue( L, 1 );
   lua_pushinteger( L, 0 );
   return 3;
}

static int Lutf8_codepoint( lua_State *L )
{
   size_t      len;
   const char *s    = luaL_checklstring( L, 1, &len );
   lua_Integer posi = u_posrelat( luaL_optinteger( L, 2, 1 ), len );
   lua_Integer pose = u_posrelat( luaL_optinteger( L, 3, posi ), len );
   int         lax  = lua_toboolean( L, 4 );
   luaL_argcheck( L, posi >= 1, 2, "out of range" );
   luaL_argcheck( L, pose <= (lua_Integer)len, 3, "out of range" );
   if ( posi > pose )
      return 0;
   if ( pose - posi >= INT_MAX )
      return luaL_error( L, "string slice too long" );
   int n = (int)( pose - posi ) + 1;
   luaL_checkstack( L, n, "string slice too long" );
   u_charge( L, n );
   n                = 0;
   const char *se   = s + pose;
   const char *send = s + len;
   for ( const char *p = s + posi - 1; p < se; n++ ) {
      utfint code;
      p = utf8_decode( p, send, &code, !lax );
      if ( p == NULL )
         return luaL_error( L, "invalid UTF-8 code" );
      lua_pushinteger( L, code );
   }
   return n;
}

static int Lutf8_len( lua_State *L )
{
   size_t      len;
   const char *s    = luaL_checklstring( L, 1, &len );
   lua_Integer posi = u_posrelat( luaL_optinteger( L, 2, 1 ), len );
   lua_Integer posj = u_posrelat( luaL_optinteger( L, 3, -1 ), len );
   int         lax  = lua_toboolean( L, 4 );
   luaL_argcheck( L, 1 <= posi && --posi <= (lua_Integer)len, 2,
                  "initial position out of string" );
   luaL_argcheck( L, --posj < (lua_Integer)len, 3,
                  "final position out of string" );
   const char *e = s + len;
   lua_Integer n = 0;
   u_charge( L, posj - posi + 1 );
   if ( lax ) { /* Every byte that is no continuation starts a character. */
      for ( ; posi <= posj; posi++ )
         n += !iscont( s + posi );
      lua_pushinteger( L, n );
      return 1;
   }
   while ( posi <= posj ) {
      utfint      code;
      const char *p = utf8_decode( s + posi, e, &code, 1 );
      if ( p == NULL ) {
         lua_pushnil( L );
         lua_pushinteger( L, posi + 1 );
         return 2;
      }
      posi = p - s;
      n++;
   }
   lua_pushinteger( L, n );
   return 1;
}

static int Lutf8_sub( lua_State *L )
{
   size_t      len;
   const char *s = luaL_checklstring( L, 1, &len );
   lua_Integer i = luaL_checkinteger( L, 2 );
   lua_Integer j = luaL_optinteger( L, 3, -1 );
   const char *b, *f;
   if ( char_range( L, s, s + len, i, j, &b, &f ) ) {
      u_charge( L, f - b );
      lua_pushlstring( L, b, f - b );
   } else
      lua_pushliteral( L, "" );
   return 1;
}

static int Lutf8_remove( lua_State *L )
{
   size_t      len;
   const char *s = luaL_checklstring( L, 1, &len );
   lua_Integer i = luaL_optinteger( L, 2, -1 );
   lua_Integer j = luaL_optinteger( L, 3, -1 );
   const char *b, *f;
   if ( !char_range( L, s, s + len, i, j, &b, &f ) ) {
      lua_settop( L, 1 );
      return 1;
   }
   u_charge( L, (ptrdiff_t)len - ( f - b ) );
   luaL_Buffer buf;
   luaL_buffinit( L, &buf );
   luaL_addlstring( &buf, s, b - s );
   luaL_addlstring( &buf, f, s + len - f );
   luaL_pushresult( &buf );
   return 1;
}

static int Lutf8_byte( lua_State *L )
{
   size_t      len;
   const char *s = luaL_checklstring( L, 1, &len );
   lua_Integer i = luaL_optinteger( L, 2, 1 );
   lua_Integer j = luaL_optinteger( L, 3, i );
   const char *b, *f;
   if ( !char_range( L, s, s + len, i, j, &b, &f ) )
      return 0;
   u_charge( L, f - b );
   int n = 0;
   while ( b < f ) {
      utfint code;
      b = utf8_safe_decode( L, b, s + len, &code );
      luaL_checkstack( L, 1, "string slice too long" );
      lua_pushinteger( L, code );
      n++;
   }
   return n;
}

static int Lutf8_insert( lua_State *L )
{
   size_t      len, sublen;
   const char *s = luaL_checklstring( L, 1, &len );
   const char *e = s + len;
   const char *p = e;
   const char *sub;
   if ( lua_type( L, 2 ) == LUA_TNUMBER ) {
      lua_Integer i = lua_tointeger( L, 2 );
      sub           = luaL_checklstring( L, 3, &sublen );
      if ( i > 0 ) {
         for ( p = s; i > 1; i-- ) {
            if ( p >= e )
               return luaL_argerror( L, 2, "invalid index" );
            p = utf8_next( p, e );
         }
      } else if ( i < 0 ) {
         for ( ; i < 0; i++ ) {
            if ( p <= s )
               return luaL_argerror( L, 2, "invalid index" );
            p = utf8_prev( s, p );
         }
      }
   } else
      sub = luaL_checklstring( L, 2, &sublen );
   /* The walk to the place (never longer than the string), then the copy. */
   u_charge( L, 2 * (ptrdiff_t)len + (ptrdiff_t)sublen );
   luaL_Buffer buf;
   luaL_buffinit( L, &buf );
   luaL_addlstring( &buf, s, p - s );
   luaL_addlstring( &buf, sub, sublen );
   luaL_addlstring( &buf, p, e - p );
   luaL_pushresult( &buf );
   return 1;
}

/* Strict reversal keeps each base character together with the combining
 * characters that follow it, so accents stay on their letters. */
static int Lutf8_reverse( lua_State *L )
{
   size_t      len;
   const char *s   = luaL_checklstring( L, 1, &len );
   int         lax = lua_toboolean( L, 2 );
   const char *q   = s + len;
   u_charge( L, 2 * (ptrdiff_t)len );
   luaL_Buffer buf;
   luaL_buffinit( L, &buf );
   while ( q > s ) {
      const char *p = utf8_prev( s, q );
      if ( !lax ) {
         const char *unit_end = q;
         for ( ;; ) {
            utfint code;
            if ( utf8_decode( p, q, &code, 1 ) != q )
               return luaL_error( L, "invalid UTF-8 code" );
            if ( p == s || !in_table( compose_table, code ) )
               break;
            q = p;
            p = utf8_prev( s, q );
         }
         q = unit_end;
      }
      luaL_addlstring( &buf, p, q - p );
      q = p;
   }
   luaL_pushresult( &buf );
   return 1;
}

/* Maps a code point number or every code point of a string. */
template <size_t N>
static int convert( lua_State *L, const CodeMapping ( &t )[N] )
{
   int type = lua_type( L, 1 );
   if ( type == LUA_TNUMBER ) {
      lua_pushinteger( L, map_code( t, (utfint)lua_tointeger( L, 1 ) ) );
      return 1;
   }
   if ( type != LUA_TSTRING )
      return luaL_typerror( L, 1, "number/string" );
   size_t      len;
   const char *s = lua_tolstring( L, 1, &len );
   const char *e = s + len;
   u_charge( L, 2 * (ptrdiff_t)len );
   luaL_Buffer buf;
   luaL_buffinit( L, &buf );
   while ( s < e ) {
      utfint code;
      s = utf8_safe_decode( L, s, e, &code );
      add_utf8( &buf, map_code( t, code ) );
   }
   luaL_pushresult( &buf );
   return 1;
}

static int Lutf8_lower( lua_State *L )
{
   return convert( L, tolower_table );
}

static int Lutf8_upper( lua_State *L )
{
   return convert( L, toupper_table );
}

static int Lutf8_title( lua_State *L )
{
   return convert( L, totitle_table );
}

static int Lutf8_fold( lua_State *L )
{
   return convert( L, tofold_table );
}

static int Lutf8_char( lua_State *L )
{
   int         n = lua_gettop( L );
   luaL_Buffer buf;
   luaL_buffinit( L, &buf );
   for ( int i = 1; i <= n; i++ ) {
      lua_Integer code = luaL_checkinteger( L, i );
      /* Negative values would wrap into invalid 7-byte sequences. */
      luaL_argcheck( L, code >= 0 && code <= (lua_Integer)UTF8_MAX, i,
                     "value out of range" );
      add_utf8( &buf, (utfint)code );
   }
   u_charge( L, 4 * (ptrdiff_t)n );
   luaL_pushresult( &buf );
   return 1;
}

static int digit_value( int c, int hex )
{
   if ( c >= '0' && c <= '9' )
      return c - '0';
   if ( hex && c >= 'a' && c <= 'f' )
      return c - 'a' + 10;
   if ( hex && c >= 'A' && c <= 'F' )
      return c - 'A' + 10;
   return -1;
}

/* Reads the number of an escape (digits, or digits in braces) at s. */
static const char *parse_escape( lua_State *L, const char *s, const char *e,
                                 int hex, utfint *pch )
{
   utfint code       = 0;
   int    in_bracket = 0;
   if ( s < e && *s == '{' ) {
      s++;
      in_bracket = 1;
   }
   for ( ; s < e; s++ ) {
      int d = digit_value( (unsigned char)*s, hex );
      if ( d < 0 ) {
         if ( !in_bracket )
            break;
         if ( *s == '}' ) {
            s++;
            break;
         }
         /* Name the whole offending character, not just its first byte. */
         utfint      bad;
         const char *after = utf8_safe_decode( L, s, e, &bad );
         lua_pushlstring( L, s, after - s );
         luaL_error( L, "invalid escape '%s'", lua_tostring( L, -1 ) );
      }
      code = code * ( hex ? 16 : 10 ) + (utfint)d;
   }
   *pch = code;
   return s;
}

static int Lutf8_escape( lua_State *L )
{
   size_t      len;
   const char *s = luaL_checklstring( L, 1, &len );
   const char *e = s + len;
   u_charge( L, 2 * (ptrdiff_t)len );
   luaL_Buffer buf;
   luaL_buffinit( L, &buf );
   while ( s < e ) {
      utfint ch;
      s = utf8_safe_decode( L, s, e, &ch );
      if ( ch == L_ESC && s < e ) {
         const char *after;
         utfint      next;
         after = utf8_safe_decode( L, s, e, &next );
         if ( next >= '0' && next <= '9' )
            s = parse_escape( L, s, e, 0, &ch );
         else if ( ( next == 'u' || next == 'U' ) && after < e )
            s = parse_escape( L, after, e, 0, &ch );
         else if ( ( next == 'x' || next == 'X' ) && after < e )
            s = parse_escape( L, after, e, 1, &ch );
         else if ( next == '{' )
            s = parse_escape( L, s, e, 0, &ch );
         else {
            s  = after;
            ch = next;
         }
      }
      /* A lone percent sign at the very end stays itself. */
      add_utf8( &buf, ch );
   }
   luaL_pushresult( &buf );
   return 1;
}

static int Lutf8_charpos( lua_State *L )
{
   size_t      len;
   const char *s = luaL_checklstring( L, 1, &len );
   if ( lua_isnoneornil( L, 3 ) ) {
      lua_Integer i = luaL_optinteger( L, 2, 0 );
      if ( i > 0 )
         return push_char_at( L, s, len, -1, i );
      if ( i == 0 )
         return push_char_at( L, s, len, -1, 1 );
      return push_char_at( L, s, len, (lua_Integer)len, i );
   }
   lua_Integer posi = u_posrelat( luaL_optinteger( L, 2, 1 ), len );
   lua_Integer n    = luaL_checkinteger( L, 3 );
   if ( posi < 1 )
      posi = 1;
   return push_char_at( L, s, len, posi - 1, n );
}

static int Lutf8_next( lua_State *L )
{
   size_t      len;
   const char *s = luaL_checklstring( L, 1, &len );
   if ( lua_isnoneornil( L, 2 ) )
      return push_char_at( L, s, len, 0, luaL_optinteger( L, 3, 0 ) );
   lua_Integer posi = u_posrelat( luaL_checkinteger( L, 2 ), len );
   return push_char_at( L, s, len, posi - 1, luaL_optinteger( L, 3, 1 ) );
}

static int Lutf8_width( lua_State *L )
{
   int         type = lua_type( L, 1 );
   int         ambi = lua_toboolean( L, 2 ) ? 2 : 1;
   lua_Integer def  = luaL_optinteger( L, 3, 0 );
   if ( type == LUA_TNUMBER ) {
      int w = utf8_width( (utfint)lua_tointeger( L, 1 ), ambi );
      lua_pushinteger( L, w ? w : def );
      return 1;
   }
   if ( type != LUA_TSTRING )
      return luaL_typerror( L, 1, "number/string" );
   size_t      len;
   const char *s     = lua_tolstring( L, 1, &len );
   const char *e     = s + len;
   lua_Integer width = 0;
   u_charge( L, (ptrdiff_t)len );
   while ( s < e ) {
      utfint code;
      s     = utf8_safe_decode( L, s, e, &code );
      int w = utf8_width( code, ambi );
      width = u_addsat( width, w ? w : def );
   }
   lua_pushinteger( L, width );
   return 1;
}

static int Lutf8_widthindex( lua_State *L )
{
   size_t      len;
   const char *s        = luaL_checklstring( L, 1, &len );
   const char *e        = s + len;
   lua_Integer location = luaL_checkinteger( L, 2 );
   int         ambi     = lua_toboolean( L, 3 ) ? 2 : 1;
   lua_Integer def      = luaL_optinteger( L, 4, 0 );
   lua_Integer idx      = 1;
   const char *start    = s;
   while ( s < e ) {
      utfint code;
      s             = utf8_safe_decode( L, s, e, &code );
      lua_Integer w = utf8_width( code, ambi );
      if ( w == 0 )
         w = def;
      lua_Integer before = location;
      location           = u_addsat( location, ( w == PTRDIFF_MIN ) ? PTRDIFF_MAX : -w );
      if ( location < 1 ) {
         u_charge( L, s - start );
         lua_pushinteger( L, idx );
         lua_pushinteger( L, before );
         lua_pushinteger( L, w );
         return 3;
      }
      idx++;
   }
   u_charge( L, s - start );
   lua_pushinteger( L, idx );
   return 1;
}

static int Lutf8_ncasecmp( lua_State *L )
{
   size_t      l1, l2;
   const char *s1 = luaL_checklstring( L, 1, &l1 );
   const char *s2 = luaL_checklstring( L, 2, &l2 );
   const char *e1 = s1 + l1, *e2 = s2 + l2;
   u_charge( L, 2 * (ptrdiff_t)( l1 < l2 ? l1 : l2 ) );
   while ( s1 < e1 || s2 < e2 ) {
      if ( s1 >= e1 ) {
         lua_pushinteger( L, -1 );
         return 1;
      }
      if ( s2 >= e2 ) {
         lua_pushinteger( L, 1 );
         return 1;
      }
      utfint c1, c2;
      s1 = utf8_safe_decode( L, s1, e1, &c1 );
      s2 = utf8_safe_decode( L, s2, e2, &c2 );
      c1 = map_code( tofold_table, c1 );
      c2 = map_code( tofold_table, c2 );
      if ( c1 != c2 ) {
         lua_pushinteger( L, c1 < c2 ? -1 : 1 );
         return 1;
      }
   }
   lua_pushinteger( L, 0 );
   return 1;
}

/*
 * Pattern matching: Lua's backtracking matcher, stepping by code points.
 * Pattern and subject are decoded as the match goes; positions handed to
 * scripts are character indices.
 */
typedef struct MatchState {
   const char *src_init; /* Start of the subject. */
   const char *src_end;  /* End of the subject. */
   const char *p_end;    /* End of the pattern. */
   lua_State  *L;
   int         matchdepth; /* Recursion budget left. */
   QluaPatternMeter meter; /* Work not yet charged to the running script call. */
   int         level;      /* Captures opened so far. */
   /* Last position turned into a character index, so that successive
    * lookups (gsub over a long text) count forward instead of from 0. */
   const char *idx_pos;
   lua_Integer idx_val;
   struct {
      const char *init;
      ptrdiff_t   len;
   } capture[MAXCAPTURES];
} MatchState;

/*
 * A match backtracks: repetitions that overlap on a long subject take time
 * growing as a power of its length, and one long item (a literal run, a
 * set of thousands of members) is walked again at every place it is tried,
 * all inside one native call the count hook of the script budget never
 * interrupts.  So every try, every class lookup and every byte read,
 * compared or copied is metered as the string library's matcher meters it
 * (qlua_pattern.h), and charged to the running call in batches; past its
 * budget the search stops with the call's runaway error.  The units are
 * counted where the bytes are touched: class_end (a pattern item),
 * single_match (a subject character against an item, with the walk of a
 * set), match_balance, match_capture, char_index and count_chars, and the
 * set-up, capture and copying steps of each function.
 */
static void ms_charge( MatchState *ms, ptrdiff_t n )
{
   qlua_patternWork( &ms->meter, n );
}

static void ms_flush( MatchState *ms )
{
   qlua_patternFlush( &ms->meter );
}

static const char *match( MatchState *ms, const char *s, const char *p );

/* Character index (from 1) of the character starting at pos. */
static lua_Integer char_index( MatchState *ms, const char *pos )
{
   if ( pos < ms->idx_pos ) {
      ms->idx_pos = ms->src_init;
      ms->idx_val = 1;
   }
   ms_charge( ms, 1 + ( pos - ms->idx_pos ) );
   for ( const char *p = ms->idx_pos; p < pos; p++ )
      if ( !iscont( p ) )
         ms->idx_val++;
   ms->idx_pos = pos;
   return ms->idx_val;
}

static lua_Integer count_chars( MatchState *ms, const char *s, const char *e )
{
   ms_charge( ms, e - s );
   lua_Integer n = 0;
   for ( ; s < e; s++ )
      if ( !iscont( s ) )
         n++;
   return n;
}

static const char *pat_decode( MatchState *ms, const char *p, utfint *c )
{
   return utf8_safe_decode( ms->L, p, ms->p_end, c );
}

/* Decodes the subject character at s (s < end), metering the step and its
 * bytes. */
static const char *src_decode( MatchState *ms, const char *s, utfint *c )
{
   const char *next = utf8_safe_decode( ms->L, s, ms->src_end, c );
   ms_charge( ms, 1 + ( next - s ) );
   return next;
}

/* Start of the subject character after the one at s, metering the bytes
 * stepped over (a run of stray continuation bytes is one step). */
static const char *src_next( MatchState *ms, const char *s )
{
   const char *next = utf8_next( s, ms->src_end );
   ms_charge( ms, 1 + ( next - s ) );
   return next;
}

/* Moves past one pattern item (a code point, a class escape or a set). */
static const char *class_end( MatchState *ms, const char *p )
{
   const char *from = p;
   utfint      c;
   p = pat_decode( ms, p, &c );
   if ( c == L_ESC ) {
      if ( p >= ms->p_end )
         luaL_error( ms->L, "malformed pattern (ends with '%%')" );
      p = pat_decode( ms, p, &c );
      ms_charge( ms, p - from );
      return p;
   }
   if ( c == '[' ) {
      if ( p < ms->p_end && *p == '^' )
         p++;
      do { /* The first member is never the closing bracket. */
         if ( p >= ms->p_end )
            luaL_error( ms->L, "malformed pattern (missing ']')" );
         p = pat_decode( ms, p, &c );
         if ( c == L_ESC && p < ms->p_end )
            p = pat_decode( ms, p, &c );
         if ( p >= ms->p_end )
            luaL_error( ms->L, "malformed pattern (missing ']')" );
      } while ( *p != ']' );
      ms_charge( ms, p + 1 - from );
      return p + 1;
   }
   ms_charge( ms, p - from );
   return p;
}

static int match_class( utfint c, utfint cl )
{
   /* Class letters are nearly always ASCII: spare them two table lookups. */
   int    ascii = ( cl < 0x80 );
   utfint lcl   = ascii ? ( ( cl >= 'A' && cl <= 'Z' ) ? cl + 32 : cl )
                        : utf8_tolower( cl );
   /* Below 0x80 the Unicode classes are those of the C locale, and the
    * string library's table answers without a search (no combining mark
    * is ASCII). */
   if ( c < 0x80 && ascii && lcl != 't' )
      return qlua_patternClass( (int)c, (int)cl );
   int res;
   switch ( lcl ) {
   case 'a':
      res = in_table( alpha_table, c );
      break;
   case 'c':
      res = in_table( cntrl_table, c );
      break;
   case 'd':
      res = in_table( digit_table, c );
      break;
   case 'g':
      res = !in_table( space_table, c ) &&
            ( in_table( graph_table, c ) || in_table( compose_table, c ) );
      break;
   case 'l':
      res = in_table( lower_table, c );
      break;
   case 'p':
      res = in_table( punct_table, c );
      break;
   case 's':
      res = in_table( space_table, c );
      break;
   case 't':
      res = in_table( compose_table, c );
      break;
   case 'u':
      res = in_table( upper_table, c );
      break;
   case 'w':
      res = in_table( alpha_table, c ) || in_table( alnum_extend_table, c );
      break;
   case 'x':
      res = in_table( xdigit_table, c );
      break;
   case 'z':
      res = ( c == 0 );
      break;
   default:
      return cl == c;
   }
   if ( ascii ? ( cl < 'a' || cl > 'z' ) : !in_table( lower_table, cl ) )
      res = !res;
   return res;
}

/* match_class, metered: a lookup in the Unicode tables costs more than the
 * string library's table. */
static int ms_class( MatchState *ms, utfint c, utfint cl )
{
   ms_charge( ms, ( c < 0x80 ) ? 2 : QLUA_PATTERN_LOOKUP );
   return match_class( c, cl );
}

/* Tests c against the set from p ('[') to ec (its ']'), metering the
 * members walked. */
static int match_bracket_class( MatchState *ms, utfint c, const char *p,
                                const char *ec )
{
   const char *from = p;
   int         sig = 1, res = -1;
   p++;
   if ( *p == '^' ) {
      sig = 0;
      p++;
   }
   while ( res < 0 && p < ec ) {
      utfint ch;
      p = pat_decode( ms, p, &ch );
      if ( ch == L_ESC ) {
         p = pat_decode( ms, p, &ch );
         if ( ms_class( ms, c, ch ) )
            res = sig;
      } else if ( p + 1 < ec && *p == '-' ) {
         utfint last;
         p = pat_decode( ms, p + 1, &last );
         if ( ch <= c && c <= last )
            res = sig;
      } else if ( ch == c )
         res = sig;
   }
   ms_charge( ms, p - from );
   return ( res < 0 ) ? !sig : res;
}

/* Tests c against the single item p..ep. */
static int single_match( MatchState *ms, utfint c, const char *p,
                         const char *ep )
{
   utfint pc;
   const char *q = pat_decode( ms, p, &pc );
   ms_charge( ms, QLUA_PATTERN_TEST );
   switch ( pc ) {
   case '.':
      return 1;
   case L_ESC:
      pat_decode( ms, q, &pc );
      return ms_class( ms, c, pc );
   case '[':
      return match_bracket_class( ms, c, p, ep - 1 );
   default:
      return pc == c;
   }
}

/* Matches a balanced run; *pp points after "%b" and moves past x and y. */
static const char *match_balance( MatchState *ms, const char *s,
                                  const char **pp )
{
   utfint x, y, c;
   const char *p = *pp;
   if ( p >= ms->p_end )
      luaL_error( ms->L, "malformed pattern (missing arguments to '%%b')" );
   p = pat_decode( ms, p, &x );
   if ( p >= ms->p_end )
      luaL_error( ms->L, "malformed pattern (missing arguments to '%%b')" );
   *pp = pat_decode( ms, p, &y );
   if ( s >= ms->src_end )
      return NULL;
   ms_charge( ms, 2 );
   s = utf8_safe_decode( ms->L, s, ms->src_end, &c );
   if ( c != x )
      return NULL;
   const char *from = s;
   int         cont = 1;
   while ( s < ms->src_end ) {
      s = utf8_safe_decode( ms->L, s, ms->src_end, &c );
      if ( c == y ) {
         if ( --cont == 0 ) {
            ms_charge( ms, s - from );
            return s;
         }
      } else if ( c == x )
         cont++;
   }
   ms_charge( ms, s - from );
   return NULL;
}

/* Greedy repetition: take as many as match, then give back one at a time. */
static const char *max_expand( MatchState *ms, const char *s, const char *p,
                               const char *ep )
{
   const char *m = s;
   ptrdiff_t   i = 0;
   while ( m < ms->src_end ) {
      utfint      c;
      const char *next = src_decode( ms, m, &c );
      if ( !single_match( ms, c, p, ep ) )
         break;
      m = next;
      i++;
   }
   for ( ; i >= 0; i-- ) {
      const char *res = match( ms, m, ep + 1 );
      if ( res != NULL )
         return res;
      m = utf8_prev( s, m );
   }
   return NULL;
}

static const char *min_expand( MatchState *ms, const char *s, const char *p,
                               const char *ep )
{
   for ( ;; ) {
      const char *res = match( ms, s, ep + 1 );
      if ( res != NULL )
         return res;
      if ( s >= ms->src_end )
         return NULL;
      utfint      c;
      const char *next = src_decode( ms, s, &c );
      if ( !single_match( ms, c, p, ep ) )
         return NULL;
      s = next;
   }
}

static const char *start_capture( MatchState *ms, const char *s,
                                  const char *p, int what )
{
   int level = ms->level;
   if ( level >= MAXCAPTURES )
      luaL_error( ms->L, "too many captures" );
   ms->capture[level].init = s;
   ms->capture[level].len  = what;
   ms->level               = level + 1;
   const char *res         = match( ms, s, p );
   if ( res == NULL )
      ms->level--;
   return res;
}

static const char *end_capture( MatchState *ms, const char *s, const char *p )
{
   int l = ms->level - 1;
   while ( l >= 0 && ms->capture[l].len != CAP_UNFINISHED )
      l--;
   if ( l < 0 )
      luaL_error( ms->L, "invalid pattern capture" );
   ms->capture[l].len = s - ms->capture[l].init;
   const char *res    = match( ms, s, p );
   if ( res == NULL )
      ms->capture[l].len = CAP_UNFINISHED;
   return res;
}

static const char *match_capture( MatchState *ms, const char *s, int digit )
{
   int l = digit - '1';
   if ( l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED )
      luaL_error( ms->L, "invalid capture index %%%d", digit - '0' );
   ptrdiff_t len = ms->capture[l].len;
   if ( len == CAP_POSITION )
      return NULL;
   if ( ms->src_end - s < len ) {
      ms_charge( ms, 1 );
      return NULL;
   }
   ms_charge( ms, 1 + len );
   return ( memcmp( ms->capture[l].init, s, len ) == 0 ) ? s + len : NULL;
}

static const char *match( MatchState *ms, const char *s, const char *p )
{
   ms_charge( ms, QLUA_PATTERN_TRY );
   if ( ms->matchdepth-- == 0 )
      luaL_error( ms->L, "pattern too complex" );
init: /* Plain sequences loop here instead of recursing. */
   if ( p != ms->p_end ) {
      switch ( *p ) {
      case '(':
         if ( p + 1 < ms->p_end && p[1] == ')' )
            s = start_capture( ms, s, p + 2, CAP_POSITION );
         else
            s = start_capture( ms, s, p + 1, CAP_UNFINISHED );
         break;
      case ')':
         s = end_capture( ms, s, p + 1 );
         break;
      case '$':
         if ( p + 1 != ms->p_end )
            goto dflt;
         s = ( s == ms->src_end ) ? s : NULL;
         break;
      case L_ESC:
         if ( p + 1 >= ms->p_end )
            goto dflt; /* Raises the malformed-pattern error. */
         switch ( p[1] ) {
         case 'b':
            p += 2;
            s = match_balance( ms, s, &p );
            if ( s != NULL )
               goto init;
            break;
         case 'f': {
            p += 2;
            if ( p >= ms->p_end || *p != '[' )
               luaL_error( ms->L, "missing '[' after '%%f' in pattern" );
            const char *ep = class_end( ms, p );
            utfint      prev = 0, cur = 0;
            if ( s > ms->src_init ) {
               const char *before = utf8_prev( ms->src_init, s );
               ms_charge( ms, s - before );
               utf8_safe_decode( ms->L, before, s, &prev );
            }
            if ( s < ms->src_end )
               src_decode( ms, s, &cur );
            if ( !match_bracket_class( ms, prev, p, ep - 1 ) &&
                 match_bracket_class( ms, cur, p, ep - 1 ) ) {
               p = ep;
               goto init;
            }
            s = NULL;
            break;
         }
         case '0': case '1': case '2': case '3': case '4':
         case '5': case '6': case '7': case '8': case '9':
            s = match_capture( ms, s, (unsigned char)p[1] );
            if ( s != NULL ) {
               p += 2;
               goto init;
            }
            break;
         default:
            goto dflt;
         }
         break;
      default:
      dflt: {
         const char *ep = class_end( ms, p );
         const char *s1 = NULL;
         int         m  = 0;
         if ( s < ms->src_end ) {
            utfint c;
            s1 = src_decode( ms, s, &c );
            m  = single_match( ms, c, p, ep );
         }
         char q = ( ep < ms->p_end ) ? *ep : '\0';
         switch ( q ) {
         case '?': {
            const char *res;
            if ( m && ( res = match( ms, s1, ep + 1 ) ) != NULL )
               s = res;
            else {
               p = ep + 1;
               goto init;
            }
            break;
         }
         case '+':
            s = m ? max_expand( ms, s1, p, ep ) : NULL;
            break;
         case '*':
            s = max_expand( ms, s, p, ep );
            break;
         case '-':
            s = min_expand( ms, s, p, ep );
            break;
         default:
            if ( !m )
               s = NULL;
            else {
               s = s1;
               p = ep;
               goto init;
            }
         }
         break;
      }
      }
   }
   ms->matchdepth++;
   return s;
}

static void prep_state( MatchState *ms, lua_State *L, const char *s,
                        size_t ls, const char *p, size_t lp )
{
   ms->L        = L;
   ms->src_init = s;
   ms->src_end  = s + ls;
   ms->p_end    = p + lp;
   ms->idx_pos  = s;
   ms->idx_val  = 1;
   ms->meter.L     = L;
   ms->meter.units = 0;
}

static void reprep_state( MatchState *ms )
{
   ms->level      = 0;
   ms->matchdepth = MAXCCALLS;
}

static void push_onecapture( MatchState *ms, int i, const char *s,
                             const char *e )
{
   if ( i >= ms->level ) {
      if ( i != 0 )
         luaL_error( ms->L, "invalid capture index" );
      ms_charge( ms, 1 + ( e - s ) );
      lua_pushlstring( ms->L, s, e - s ); /* The whole match. */
      return;
   }
   ptrdiff_t l = ms->capture[i].len;
   if ( l == CAP_UNFINISHED )
      luaL_error( ms->L, "unfinished capture" );
   ms_charge( ms, 1 + ( ( l > 0 ) ? l : 0 ) );
   if ( l == CAP_POSITION )
      lua_pushinteger( ms->L, char_index( ms, ms->capture[i].init ) );
   else
      lua_pushlstring( ms->L, ms->capture[i].init, l );
}

/* Pushes the captures (the whole match s..e when there are none) and
 * charges all work so far; returns how many. */
static int push_captures( MatchState *ms, const char *s, const char *e )
{
   int nlevels = ( ms->level == 0 && s ) ? 1 : ms->level;
   luaL_checkstack( ms->L, nlevels, "too many captures" );
   for ( int i = 0; i < nlevels; i++ )
      push_onecapture( ms, i, s, e );
   ms_flush( ms );
   return nlevels;
}

/* A plain search, in time linear in the subject and the text: charged
 * before it starts. */
static const char *lmemfind( MatchState *ms, const char *s1, size_t l1,
                             const char *s2, size_t l2 )
{
   ms_charge( ms, QLUA_PATTERN_SEARCH * (ptrdiff_t)( l1 + l2 ) );
   ms_flush( ms );
   if ( l2 == 0 )
      return s1;
   if ( l2 > l1 )
      return NULL;
   return (const char *)memmem( s1, l1, s2, l2 );
}

/* Byte start of the character with index init (0 counts as 1, negative from
 * the end, before the front clamps to the front); NULL beyond count + 1. */
static const char *init_position( MatchState *ms, lua_Integer init )
{
   const char *s = ms->src_init, *e = ms->src_end, *p = s;
   if ( init > 0 ) {
      for ( ; init > 1; init-- ) {
         if ( p >= e ) {
            ms_charge( ms, e - s );
            return NULL;
         }
         p = utf8_next( p, e );
      }
      ms_charge( ms, p - s );
   } else if ( init < 0 ) {
      for ( p = e; init < 0 && p > s; init++ )
         p = utf8_prev( s, p );
      ms_charge( ms, e - p );
   }
   return p;
}

static int nospecials( MatchState *ms, const char *p, size_t l )
{
   ms_charge( ms, (ptrdiff_t)l );
   return !qlua_patternHasSpecials( p, l );
}

static int find_aux( lua_State *L, int find )
{
   size_t      ls, lp;
   const char *s    = luaL_checklstring( L, 1, &ls );
   const char *p    = luaL_checklstring( L, 2, &lp );
   lua_Integer  ii  = luaL_optinteger( L, 3, 1 );
   MatchState ms;
   prep_state( &ms, L, s, ls, p, lp );
   const char *init = init_position( &ms, ii );
   if ( init == NULL ) {
      ms_flush( &ms );
      lua_pushnil( L );
      return 1;
   }
   if ( find && ( lua_toboolean( L, 4 ) || nospecials( &ms, p, lp ) ) ) {
      const char *s2 = lmemfind( &ms, init, ls - ( init - s ), p, lp );
      if ( s2 != NULL ) {
         lua_Integer start = char_index( &ms, s2 );
         lua_pushinteger( L, start );
         lua_pushinteger( L, start + count_chars( &ms, s2, s2 + lp ) - 1 );
         ms_flush( &ms );
         return 2;
      }
   } else {
      int         anchor = ( lp > 0 && *p == '^' );
      const char *s1     = init;
      if ( anchor )
         p++;
      do {
         reprep_state( &ms );
         const char *e = match( &ms, s1, p );
         if ( e != NULL ) {
            if ( !find )
               return push_captures( &ms, s1, e );
            lua_Integer start = char_index( &ms, s1 );
            lua_pushinteger( L, start );
            lua_pushinteger( L, start + count_chars( &ms, s1, e ) - 1 );
            return push_captures( &ms, NULL, NULL ) + 2;
         }
         if ( s1 >= ms.src_end )
            break;
         s1 = src_next( &ms, s1 );
      } while ( !anchor );
   }
   ms_flush( &ms );
   lua_pushnil( L );
   return 1;
}

static int Lutf8_find( lua_State *L )
{
   return find_aux( L, 1 );
}

static int Lutf8_match( lua_State *L )
{
   return find_aux( L, 0 );
}

static int gmatch_aux( lua_State *L )
{
   size_t      ls, lp;
   const char *s   = lua_tolstring( L, lua_upvalueindex( 1 ), &ls );
   const char *p   = lua_tolstring( L, lua_upvalueindex( 2 ), &lp );
   lua_Integer pos = lua_tointeger( L, lua_upvalueindex( 3 ) );
   if ( pos < 0 || pos > (lua_Integer)ls )
      return 0;
   MatchState ms;
   prep_state( &ms, L, s, ls, p, lp );
   for ( const char *src = s + pos;; src = src_next( &ms, src ) ) {
      reprep_state( &ms );
      const char *e = match( &ms, src, p );
      if ( e != NULL ) {
         /* An empty match moves on by a whole character, so the next call
          * never finds the same empty match again. */
         lua_Integer newpos = e - s;
         if ( e == src )
            newpos = ( e < ms.src_end ) ? src_next( &ms, e ) - s
                                        : (lua_Integer)ls + 1;
         lua_pushinteger( L, newpos );
         lua_replace( L, lua_upvalueindex( 3 ) );
         return push_captures( &ms, src, e );
      }
      if ( src >= ms.src_end )
         break;
   }
   lua_pushinteger( L, (lua_Integer)ls + 1 );
   lua_replace( L, lua_upvalueindex( 3 ) );
   ms_flush( &ms );
   return 0;
}

static int Lutf8_gmatch( lua_State *L )
{
   luaL_checkstring( L, 1 );
   luaL_checkstring( L, 2 );
   lua_settop( L, 2 );
   lua_pushinteger( L, 0 );
   lua_pushcclosure( L, gmatch_aux, 3 );
   return 1;
}

/* Adds a replacement string, expanding %0-%9 and %%. */
static void add_s( MatchState *ms, QluaPatternOut *out, const char *s,
                   const char *e )
{
   size_t      l;
   const char *news = lua_tolstring( ms->L, 3, &l );
   const char *end  = news + l;
   const char *run  = news; /* Start of the text to copy as it is. */
   ms_charge( ms, (ptrdiff_t)l );
   while ( news < end ) {
      utfint      c;
      const char *next = utf8_safe_decode( ms->L, news, end, &c );
      if ( c != L_ESC ) {
         news = next;
         continue;
      }
      qlua_patternOutAdd( &ms->meter, out, run, news - run );
      news = next;
      if ( news >= end )
         luaL_error( ms->L, "invalid use of '%c' in replacement string", L_ESC );
      news = utf8_safe_decode( ms->L, news, end, &c );
      run  = news;
      if ( c == L_ESC ) {
         char esc = L_ESC;
         qlua_patternOutAdd( &ms->meter, out, &esc, 1 );
      } else if ( c == '0' )
         qlua_patternOutAdd( &ms->meter, out, s, e - s );
      else if ( c >= '1' && c <= '9' ) {
         push_onecapture( ms, (int)( c - '1' ), s, e );
         qlua_patternOutAddTop( &ms->meter, out );
      } else
         luaL_error( ms->L, "invalid use of '%c' in replacement string", L_ESC );
   }
   qlua_patternOutAdd( &ms->meter, out, run, end - run );
}

static void add_value( MatchState *ms, QluaPatternOut *out, const char *s,
                       const char *e )
{
   lua_State *L = ms->L;
   switch ( lua_type( L, 3 ) ) {
   case LUA_TFUNCTION: {
      lua_pushvalue( L, 3 );
      int n = push_captures( ms, s, e );
      lua_call( L, n, 1 );
      break;
   }
   case LUA_TTABLE:
      push_onecapture( ms, 0, s, e );
      ms_flush( ms ); /* An __index metamethod runs as script code. */
      lua_gettable( L, 3 );
      break;
   default:
      add_s( ms, out, s, e );
      return;
   }
   if ( !lua_toboolean( L, -1 ) ) { /* false or nil keeps the match */
      lua_pop( L, 1 );
      lua_pushlstring( L, s, e - s );
   } else if ( !lua_isstring( L, -1 ) )
      luaL_error( L, "invalid replacement value (a %s)", luaL_typename( L, -1 ) );
   qlua_patternOutAddTop( &ms->meter, out );
}

static int Lutf8_gsub( lua_State *L )
{
   size_t      srcl, lp;
   const char *src   = luaL_checklstring( L, 1, &srcl );
   const char *p     = luaL_checklstring( L, 2, &lp );
   int         tr    = lua_type( L, 3 );
   lua_Integer max_s = luaL_optinteger( L, 4, (lua_Integer)srcl + 1 );
   luaL_argcheck( L,
                  tr == LUA_TNUMBER || tr == LUA_TSTRING ||
                     tr == LUA_TFUNCTION || tr == LUA_TTABLE,
                  3, "string/function/table expected" );
   int anchor = ( lp > 0 && *p == '^' );
   MatchState ms;
   prep_state( &ms, L, src, srcl, p, lp );
   if ( anchor )
      p++;
   QluaPatternOut out;
   qlua_patternOutInit( L, &out, srcl );
   const char *kept = src; /* Start of the text no match has replaced yet. */
   lua_Integer n    = 0;
   while ( n < max_s ) {
      reprep_state( &ms );
      const char *e = match( &ms, src, p );
      if ( e != NULL ) {
         n++;
         qlua_patternOutAdd( &ms.meter, &out, kept, src - kept );
         add_value( &ms, &out, src, e );
         kept = e;
      }
      if ( e != NULL && e > src )
         src = e;
      else if ( src < ms.src_end ) {
         /* Stepping over a character checks that it is one. */
         utfint c;
         src = src_decode( &ms, src, &c );
      } else
         break;
      if ( anchor )
         break;
   }
   qlua_patternOutAdd( &ms.meter, &out, kept, ms.src_end - kept );
   qlua_patternOutPush( &ms.meter, &out );
   lua_pushinteger( L, n );
   return 2;
}

static const luaL_Reg utf8_funcs[] = {
   { "offset", Lutf8_offset },
   { "codes", Lutf8_codes },
   { "codepoint", Lutf8_codepoint },
   { "len", Lutf8_len },
   { "sub", Lutf8_sub },
   { "reverse", Lutf8_reverse },
   { "lower", Lutf8_lower },
   { "upper", Lutf8_upper },
   { "title", Lutf8_title },
   { "fold", Lutf8_fold },
   { "byte", Lutf8_byte },
   { "char", Lutf8_char },
   { "escape", Lutf8_escape },
   { "insert", Lutf8_insert },
   { "remove", Lutf8_remove },
   { "charpos", Lutf8_charpos },
   { "next", Lutf8_next },
   { "width", Lutf8_width },
   { "widthindex", Lutf8_widthindex },
   { "ncasecmp", Lutf8_ncasecmp },
   { "find", Lutf8_find },
   { "match", Lutf8_match },
   { "gmatch", Lutf8_gmatch },
   { "gsub", Lutf8_gsub },
   { 0, 0 } };

int luaopen_utf8( lua_State *L )
{
   luaL_register( L, "utf8", utf8_funcs );
   lua_pushlstring( L, UTF8PATT, sizeof( UTF8PATT ) - 1 );
   lua_setfield( L, -2, "charpattern" );
   return 1;
}
