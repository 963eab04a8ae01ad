/*
 * Script module shader.
 *
 * A shader value owns its program, its table of active uniforms (sorted by
 * name, so send finds one by bisection) and its extra samplers.  A shader
 * that became a post-processing pass stays one until rmPPShader or until
 * the value is collected, so a forgotten pass cannot outlive its program.
 */
#include "qlua_shader.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "gettext.h"
#include "log.h"
#include "opengl_shader.h"
#include "qlua_tex.h"

#define SHADER_TYPE "shader"

int lua_isshader( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, SHADER_TYPE );
}

LuaShader *luaL_checkshader( lua_State *L, int ind )
{
   LuaShader *s = (LuaShader *)qlua_checkValue( L, ind, SHADER_TYPE );
   /* A script may call the collector's entry itself: what it freed is gone
    * (every shader made has a program). */
   if ( s->program == 0 )
      luaL_error( L, _( "Shader is invalid." ) );
   return s;
}

LuaShader *lua_toshader( lua_State *L, int ind )
{
   return (LuaShader *)lua_touserdata( L, ind );
}

static int shaderL_gc( lua_State *L )
{
   LuaShader *s = (LuaShader *)qlua_checkValue( L, 1, SHADER_TYPE );
   if ( s->pp_id != 0 )
      render_postprocessRm( s->pp_id );
   s->pp_id = 0;
   glDeleteProgram( s->program );
   s->program = 0;
   free( s->uniforms );
   s->uniforms  = NULL;
   s->nuniforms = 0;
   array_free( s->tex );
   s->tex = NULL;
   return 0;
}

static int shaderL_eq( lua_State *L )
{
   const LuaShader *a = luaL_checkshader( L, 1 );
   const LuaShader *b = luaL_checkshader( L, 2 );
   lua_pushboolean( L, memcmp( a, b, sizeof( LuaShader ) ) == 0 );
   return 1;
}

static int shader_compareUniform( const void *a, const void *b )
{
   return strcmp( ( (const LuaUniform *)a )->name,
                  ( (const LuaUniform *)b )->name );
}

/* Compiles one stage from script source; 0 on failure (already logged). */
static GLuint shader_compileSource( GLenum type, const char *src, size_t len,
                                    const char *name )
{
   size_t plen;
   char  *pre = gl_shader_preprocess( &plen, src, len, NULL, name );
   if ( pre == NULL )
      return 0;
   GLuint sh = gl_shader_compile( type, pre, (GLint)plen, name );
   free( pre );
   return sh;
}

/* Lists the program's active uniforms and gives each extra sampler a unit. */
static void shader_listUniforms( LuaShader *s )
{
   GLint n = 0;
   glGetProgramiv( s->program, GL_ACTIVE_UNIFORMS, &n );
   s->nuniforms = n;
   s->uniforms  = (LuaUniform *)calloc( n > 0 ? n : 1, sizeof( LuaUniform ) );
   int ntex     = 0;
   for ( GLint i = 0; i < n; i++ ) {
      LuaUniform *u = &s->uniforms[i];
      GLsizei     length;
      glGetActiveUniform( s->program, (GLuint)i, sizeof( u->name ), &length,
                          &u->size, &u->type, u->name );
      u->id  = glGetUniformLocation( s->program, u->name );
      u->tex = -1;
      if ( u->type != GL_SAMPLER_2D || strcmp( u->name, "MainTex" ) == 0 )
         continue;
      if ( s->tex == NULL )
         s->tex = array_create( LuaTexture );
      LuaTexture *t = &array_grow( &s->tex );
      t->active     = GL_TEXTURE1 + ntex;
      t->texid      = 0;
      t->uniform    = u->id;
      t->value      = ntex + 1;
      u->tex        = ntex++;
   }
   qsort( s->uniforms, s->nuniforms, sizeof( LuaUniform ),
          shader_compareUniform );
}

/* fragment source, vertex source */
/* Bytes of one script shader's source. */
#define SHADER_SOURCE_MAX ( 256 * 1024 )

static int shaderL_new( lua_State *L )
{
   size_t      flen, vlen;
   const char *frag = luaL_checklstring( L, 1, &flen );
   const char *vert = luaL_checklstring( L, 2, &vlen );
   /* The driver compiles a source in one go, at its own pace: a script's
    * shader is held to a size far past any real one. */
   if ( flen > SHADER_SOURCE_MAX || vlen > SHADER_SOURCE_MAX )
      return luaL_error( L, _( "shader source is too long (at most %d bytes)" ),
                         SHADER_SOURCE_MAX );

   GLuint vs = shader_compileSource( GL_VERTEX_SHADER, vert, vlen,
                                     "script vertex shader" );
   GLuint fs = shader_compileSource( GL_FRAGMENT_SHADER, frag, flen,
                                     "script fragment shader" );
   LuaShader s{};
   s.program = gl_program_make( vs, fs );
   if ( s.program == 0 )
      return luaL_error( L, _( "shader failed to compile!" ) );

   s.ViewSpaceFromLocal  = glGetUniformLocation( s.program, "ViewSpaceFromLocal" );
   s.ClipSpaceFromView   = glGetUniformLocation( s.program, "ClipSpaceFromView" );
   s.ClipSpaceFromLocal  = glGetUniformLocation( s.program, "ClipSpaceFromLocal" );
   s.ViewNormalFromLocal = glGetUniformLocation( s.program, "ViewNormalFromLocal" );
   s.MainTex             = glGetUniformLocation( s.program, "MainTex" );
   s.ConstantColor       = glGetUniformLocation( s.program, "ConstantColor" );
   s.love_ScreenSize     = glGetUniformLocation( s.program, "love_ScreenSize" );
   s.VertexPosition      = glGetAttribLocation( s.program, "VertexPosition" );
   s.VertexTexCoord      = glGetAttribLocation( s.program, "VertexTexCoord" );
   s.VertexColor         = glGetAttribLocation( s.program, "VertexColor" );
   shader_listUniforms( &s );
   qlua_pushValue( L, SHADER_TYPE, &s, sizeof( s ) );
   return 1;
}

/* The uniform of that name, or null. */
static LuaUniform *shader_findUniform( LuaShader *s, const char *name )
{
   LuaUniform key;
   memset( &key, 0, sizeof( key ) );
   strncpy( key.name, name, sizeof( key.name ) - 1 );
   if ( strlen( name ) >= sizeof( key.name ) )
      return NULL;
   return (LuaUniform *)bsearch( &key, s->uniforms, s->nuniforms,
                                 sizeof( LuaUniform ), shader_compareUniform );
}

/* n numbers from the table at argument 3, or from arguments 3 to 3 + n - 1. */
static void shaderL_numbers( lua_State *L, int n, double *v )
{
   if ( !lua_istable( L, 3 ) ) {
      for ( int i = 0; i < n; i++ )
         v[i] = luaL_checknumber( L, 3 + i );
      return;
   }
   for ( int i = 0; i < n; i++ ) {
      lua_pushinteger( L, i + 1 );
      lua_gettable( L, 3 );
      if ( !lua_isnumber( L, -1 ) ) {
         const char *tn = luaL_typename( L, -1 );
         luaL_argerror( L, 3,
                        lua_pushfstring( L, "number expected at index %d, got %s",
                                         i + 1, tn ) );
      }
      v[i] = lua_tonumber( L, -1 );
      lua_pop( L, 1 );
   }
}

/*
 * Sets a uniform from the values at argument 3 on.  Every value is read
 * before the program is put in use, so a bad value raises with program 0
 * still current.
 */
static int shaderL_sendHelper( lua_State *L, int ignore_missing )
{
   LuaShader  *s    = luaL_checkshader( L, 1 );
   const char *name = luaL_checkstring( L, 2 );
   LuaUniform *u    = shader_findUniform( s, name );
   if ( u == NULL ) {
      if ( ignore_missing )
         return 0;
      return luaL_error( L, _( "Shader does not have uniform '%s'!" ), name );
   }

   double v[4];
   int    n = 0, isint = 0;
   switch ( u->type ) {
   case GL_FLOAT_VEC4: n++; /* fall through */
   case GL_FLOAT_VEC3: n++; /* fall through */
   case GL_FLOAT_VEC2: n++; /* fall through */
   case GL_FLOAT: n++; break;
   case GL_INT_VEC4: n++; /* fall through */
   case GL_INT_VEC3: n++; /* fall through */
   case GL_INT_VEC2: n++; /* fall through */
   case GL_INT:
      n++;
      isint = 1;
      break;
   case GL_SAMPLER_2D: {
      const Texture *t = luaL_checktex( L, 3 );
      /* MainTex is bound to the drawn texture when the shader draws. */
      if ( u->tex < 0 )
         WARN_AS( "shaderL_sendHelper",
                  "Uniform '%s' takes the texture being drawn; ignoring the "
                  "texture sent.",
                  u->name );
      else {
         GLuint name = gl_texKeep( t );
         if ( !lua_texGaveUp( L, t, name ) )
            s->tex[u->tex].texid = name;
      }
      return 0;
   }
   default:
      WARN_AS( "shaderL_sendHelper",
               "Unsupported shader uniform type '%d' for uniform '%s'. Ignoring.",
               (int)u->type, u->name );
      return 0;
   }
   shaderL_numbers( L, n, v );

   glUseProgram( s->program );
   if ( isint ) {
      GLint iv[4];
      for ( int i = 0; i < n; i++ )
         iv[i] = (GLint)v[i]; /* truncates toward zero */
      switch ( n ) {
      case 1: glUniform1i( u->id, iv[0] ); break;
      case 2: glUniform2i( u->id, iv[0], iv[1] ); break;
      case 3: glUniform3i( u->id, iv[0], iv[1], iv[2] ); break;
      default: glUniform4i( u->id, iv[0], iv[1], iv[2], iv[3] ); break;
      }
   } else {
      GLfloat fv[4];
      for ( int i = 0; i < n; i++ )
         fv[i] = (GLfloat)v[i];
      switch ( n ) {
      case 1: glUniform1f( u->id, fv[0] ); break;
      case 2: glUniform2f( u->id, fv[0], fv[1] ); break;
      case 3: glUniform3f( u->id, fv[0], fv[1], fv[2] ); break;
      default: glUniform4f( u->id, fv[0], fv[1], fv[2], fv[3] ); break;
      }
   }
   glUseProgram( 0 );
   return 0;
}

static int shaderL_send( lua_State *L )
{
   return shaderL_sendHelper( L, 0 );
}

static int shaderL_sendRaw( lua_State *L )
{
   return shaderL_sendHelper( L, 1 );
}

static int shaderL_hasUniform( lua_State *L )
{
   LuaShader  *s    = luaL_checkshader( L, 1 );
   const char *name = luaL_checkstring( L, 2 );
   lua_pushboolean( L, shader_findUniform( s, name ) != NULL );
   return 1;
}

/* s, layer ("game", "gui" or "final", default "final"), priority (default 0) */
static int shaderL_addPostProcess( lua_State *L )
{
   LuaShader  *s        = luaL_checkshader( L, 1 );
   const char *str      = luaL_optstring( L, 2, "final" );
   int         priority = (int)luaL_optinteger( L, 3, 0 );
   int         layer;
   if ( strcmp( str, "game" ) == 0 )
      layer = PP_LAYER_GAME;
   else if ( strcmp( str, "gui" ) == 0 )
      layer = PP_LAYER_GUI;
   else if ( strcmp( str, "final" ) == 0 )
      layer = PP_LAYER_FINAL;
   else
      return luaL_error(
         L, _( "Layer was '%s', but must be one of 'final' or 'game'" ), str );
   if ( s->pp_id == 0 )
      s->pp_id = render_postprocessAdd( s, layer, priority );
   lua_pushboolean( L, s->pp_id != 0 );
   return 1;
}

static int shaderL_rmPostProcess( lua_State *L )
{
   LuaShader *s   = luaL_checkshader( L, 1 );
   int        ret = render_postprocessRm( s->pp_id );
   s->pp_id       = 0;
   lua_pushboolean( L, ret == 0 );
   return 1;
}

const luaL_Reg shaderL_methods[] = {
   { "__gc", shaderL_gc },
   { "__eq", shaderL_eq },
   { "new", shaderL_new },
   { "send", shaderL_send },
   { "sendRaw", shaderL_sendRaw },
   { "hasUniform", shaderL_hasUniform },
   { "addPPShader", shaderL_addPostProcess },
   { "rmPPShader", shaderL_rmPostProcess },
   { 0, 0 } };
