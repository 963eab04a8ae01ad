/*
 * Script module file.  Reading goes through the whole search path and then
 * the scripts' own directory; writing and making directories land in that
 * directory only, through the gate of src/scriptdir, which also holds them
 * to its quota.  Writing changes the player's disk, so read-only
 * environments may not write at all.
 *
 * Every open file holds one of the process's descriptors, which saves, the
 * configuration and the game's images need as well: the files scripts hold
 * open are counted, and past LUAFILE_OPEN_MAX an open fails as a missing
 * file does, once the collector has closed those no script can reach.
 */
#include "qlua_file.h"
#include "qfile.h"

#include <stdio.h>
#include <string.h>

static int fileL_nopen = 0; /* Per state: files open (collecting the state closes them all). */

int lua_isfile( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "file" );
}

static LuaFile_t *fileL_check( lua_State *L, int ind )
{
   LuaFile_t *lf = (LuaFile_t *)qlua_checkValue( L, ind, "file" );
   /* A script may call the collector's entry itself: a file it freed is
    * not opened again behind the collector's back. */
   if ( lf->mode == LUAFILE_FREED )
      luaL_error( L, _( "File is invalid." ) );
   return lf;
}

LuaFile_t *luaL_checkfile( lua_State *L )
{
   return fileL_check( L, 1 );
}

static const char *fileL_physfsError( void )
{
   return PHYSFS_getErrorByCode( PHYSFS_getLastErrorCode() );
}

static int fileL_isOpenFile( const LuaFile_t *lf )
{
   return lf->rw != NULL || lf->wf != NULL;
}

static void fileL_closeStream( LuaFile_t *lf )
{
   if ( fileL_isOpenFile( lf ) )
      fileL_nopen--;
   if ( lf->wf != NULL )
      scriptdir_close( lf->wf );
   if ( lf->rw != NULL )
      PHYSFS_close( lf->rw );
   lf->rw   = NULL;
   lf->wf   = NULL;
   lf->mode = 'c';
}

/* Room for one more open file: when every slot is taken, the collector
 * first closes the files no script can reach any more (charged to the
 * call as the walk over the heap it is). */
static int fileL_haveRoom( lua_State *L )
{
   if ( fileL_nopen < LUAFILE_OPEN_MAX )
      return 1;
   qlua_chargeBytes( L, (double)lua_gc( L, LUA_GCCOUNT, 0 ) * 1024. );
   lua_gc( L, LUA_GCCOLLECT, 0 );
   return fileL_nopen < LUAFILE_OPEN_MAX;
}

/* A path argument; one holding a NUL byte would name another file than
 * the script sees, and is refused. */
static const char *fileL_checkPath( lua_State *L, int ind )
{
   size_t      len;
   const char *path = luaL_checklstring( L, ind, &len );
   if ( strlen( path ) != len )
      luaL_argerror( L, ind, _( "path contains a NUL byte" ) );
   /* No file has a longer name: the file system's searches never see it. */
   if ( len >= QFILE_PATH_MAX )
      luaL_argerror( L, ind, _( "path is too long" ) );
   return path;
}

static LuaFile_t *fileL_checkOpen( lua_State *L )
{
   LuaFile_t *lf = luaL_checkfile( L );
   if ( !fileL_isOpenFile( lf ) )
      luaL_error( L, _( "file not open!" ) );
   return lf;
}

/* A byte count argument: refused when negative. */
static int64_t fileL_checkCount( lua_State *L, int ind, int64_t def )
{
   int64_t n = luaL_optinteger( L, ind, def );
   if ( n < 0 )
      luaL_error( L, _( "size argument must be positive!" ) );
   return n;
}

static int fileL_gc( lua_State *L )
{
   LuaFile_t *lf = (LuaFile_t *)qlua_checkValue( L, 1, "file" );
   fileL_closeStream( lf );
   lf->mode = LUAFILE_FREED;
   return 0;
}

static int fileL_eq( lua_State *L )
{
   LuaFile_t *a = fileL_check( L, 1 );
   LuaFile_t *b = fileL_check( L, 2 );
   lua_pushboolean( L, strcmp( a->path, b->path ) == 0 && a->mode == b->mode &&
                          a->size == b->size && a->rw == b->rw && a->wf == b->wf );
   return 1;
}

static int fileL_new( lua_State *L )
{
   const char *path = fileL_checkPath( L, 1 );
   LuaFile_t   lf;
   memset( &lf, 0, sizeof( lf ) );
   strncpy( lf.path, path, sizeof( lf.path ) - 1 );
   lf.mode = 'c';
   qlua_pushValue( L, "file", &lf, sizeof( lf ) );
   return 1;
}

static int fileL_open( lua_State *L )
{
   LuaFile_t  *lf    = luaL_checkfile( L );
   const char *mode  = luaL_checkstring( L, 2 );
   int         write = ( strcmp( mode, "w" ) == 0 );
   if ( write )
      QLUA_CHECKRW( L );
   /* Reopening drops the old stream properly instead of leaking it. */
   fileL_closeStream( lf );
   if ( !fileL_haveRoom( L ) ) {
      lua_pushboolean( L, 0 );
      lua_pushfstring( L, _( "Scripts may not hold more than %d files open." ), LUAFILE_OPEN_MAX );
      return 2;
   }
   const char *why = NULL;
   if ( write )
      lf->wf = scriptdir_openWrite( lf->path, strlen( lf->path ), &why );
   else {
      char        buf[LUAFILE_PATH_MAX + sizeof( LUAFILE_DIR )];
      const char *found = scriptdir_findRead( buf, sizeof( buf ), lf->path );
      /* Missing everywhere: the search path's own error is the one told. */
      lf->rw = PHYSFS_openRead( ( found != NULL ) ? found : lf->path );
   }
   if ( !fileL_isOpenFile( lf ) ) {
      lua_pushboolean( L, 0 );
      if ( why != NULL )
         lua_pushstring( L, why );
      else
         lua_pushfstring( L, _( "PhysicsFS error: %s" ), fileL_physfsError() );
      return 2;
   }
   fileL_nopen++;
   lf->mode = ( mode[0] != '\0' ) ? mode[0] : 'r';
   /* A file opened for writing starts empty. */
   PHYSFS_sint64 len = ( lf->rw != NULL ) ? PHYSFS_fileLength( lf->rw ) : 0;
   lf->size          = ( len > 0 ) ? len : 0;
   lua_pushboolean( L, 1 );
   return 1;
}

static int fileL_close( lua_State *L )
{
   fileL_closeStream( luaL_checkfile( L ) );
   lua_pushboolean( L, 1 );
   return 1;
}

static int fileL_read( lua_State *L )
{
   LuaFile_t *lf = fileL_checkOpen( L );
   int64_t    n  = fileL_checkCount( L, 2, lf->size );
   /* A file open for writing gives nothing back. */
   if ( lf->rw == NULL ) {
      lua_pushliteral( L, "" );
      lua_pushnumber( L, 0 );
      return 2;
   }
   /* Never more than what is left of the file. */
   PHYSFS_sint64 len = PHYSFS_fileLength( lf->rw );
   PHYSFS_sint64 pos = PHYSFS_tell( lf->rw );
   if ( len >= 0 && pos >= 0 && n > len - pos )
      n = len - pos;
   char         *buf = (char *)lua_newuserdata( L, ( n > 0 ) ? (size_t)n : 1 );
   PHYSFS_sint64 got = ( n > 0 ) ? PHYSFS_readBytes( lf->rw, buf, n ) : 0;
   if ( got < 0 )
      got = 0;
   lua_pushlstring( L, buf, (size_t)got );
   lua_pushnumber( L, (double)got );
   return 2;
}

static int fileL_write( lua_State *L )
{
   LuaFile_t *lf = luaL_checkfile( L );
   QLUA_CHECKRW( L );
   if ( !fileL_isOpenFile( lf ) )
      return luaL_error( L, _( "file not open!" ) );
   size_t      len;
   const char *s = luaL_checklstring( L, 2, &len );
   int64_t     n = fileL_checkCount( L, 3, (int64_t)len );
   /* No byte beyond the text is ever written. */
   if ( (uint64_t)n > len )
      n = (int64_t)len;
   qlua_chargeBytes( L, (double)n );
   /* A quota refusal is an expected failure, told like the disk's own. */
   const char *why = NULL;
   if ( lf->wf == NULL )
      why = lua_pushfstring( L, _( "PhysicsFS error: %s" ),
                             PHYSFS_getErrorByCode( PHYSFS_ERR_OPEN_FOR_READING ) );
   else if ( scriptdir_write( lf->wf, s, n, &why ) != n && why == NULL )
      why = lua_pushfstring( L, _( "PhysicsFS error: %s" ), fileL_physfsError() );
   if ( why != NULL ) {
      lua_pushboolean( L, 0 );
      lua_pushstring( L, why );
      return 2;
   }
   lua_pushboolean( L, 1 );
   return 1;
}

static int fileL_seek( lua_State *L )
{
   LuaFile_t *lf  = luaL_checkfile( L );
   int64_t    pos = luaL_checkinteger( L, 2 );
   /* A closed file has no position to move to. */
   if ( !fileL_isOpenFile( lf ) || pos < 0 ) {
      lua_pushboolean( L, 0 );
      return 1;
   }
   if ( lf->wf != NULL )
      lua_pushboolean( L, scriptdir_seek( lf->wf, pos ) == 0 );
   else
      lua_pushboolean( L, PHYSFS_seek( lf->rw, (PHYSFS_uint64)pos ) != 0 );
   return 1;
}

static int fileL_getFilename( lua_State *L )
{
   lua_pushstring( L, luaL_checkfile( L )->path );
   return 1;
}

static int fileL_getMode( lua_State *L )
{
   lua_pushlstring( L, &luaL_checkfile( L )->mode, 1 );
   return 1;
}

static int fileL_getSize( lua_State *L )
{
   lua_pushnumber( L, (double)luaL_checkfile( L )->size );
   return 1;
}

static int fileL_isOpen( lua_State *L )
{
   lua_pushboolean( L, fileL_isOpenFile( luaL_checkfile( L ) ) );
   return 1;
}

static int fileL_filetype( lua_State *L )
{
   const char  *path = fileL_checkPath( L, 1 );
   char         buf[LUAFILE_PATH_MAX + sizeof( LUAFILE_DIR )];
   const char  *found = scriptdir_findRead( buf, sizeof( buf ), path );
   PHYSFS_Stat  st;
   if ( found == NULL || PHYSFS_stat( found, &st ) == 0 )
      return 0;
   if ( st.filetype == PHYSFS_FILETYPE_REGULAR )
      lua_pushstring( L, "file" );
   else if ( st.filetype == PHYSFS_FILETYPE_DIRECTORY )
      lua_pushstring( L, "directory" );
   else
      return 0;
   return 1;
}

static int fileL_mkdir( lua_State *L )
{
   size_t      len;
   const char *path = fileL_checkPath( L, 1 );
   QLUA_CHECKRW( L );
   const char *why;
   lua_tolstring( L, 1, &len );
   lua_pushboolean( L, scriptdir_mkdir( path, len, &why ) == 0 );
   return 1;
}

const luaL_Reg fileL_methods[] = {
   { "__gc", fileL_gc },
   { "__eq", fileL_eq },
   { "new", fileL_new },
   { "open", fileL_open },
   { "close", fileL_close },
   { "read", fileL_read },
   { "write", fileL_write },
   { "seek", fileL_seek },
   { "getFilename", fileL_getFilename },
   { "getMode", fileL_getMode },
   { "getSize", fileL_getSize },
   { "isOpen", fileL_isOpen },
   { "filetype", fileL_filetype },
   { "mkdir", fileL_mkdir },
   { 0, 0 } };
