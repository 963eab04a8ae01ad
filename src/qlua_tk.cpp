/*
 * Script module tk: modal dialogues for scripts.  Every call but
 * merchantOutfit blocks the script until the player answers; the modal loop
 * keeps drawing frames without simulating meanwhile.
 */
#include "qlua_tk.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "dialogue.h"
#include "gettext.h"
#include "input.h"
#include "land_outfits.h"
#include "log.h"
#include "opengl.h"
#include "qlua_outfit.h"
#include "toolkit.h"

#define TK_CUSTOM_WDW "dlgMsg"
#define TK_CUSTOM_WGT "cstCustom"
/* Sizes of a custom dialogue past any screen are taken as this. */
#define TK_CUSTOM_MAX ( 1 << 20 )

static int tk_msg( lua_State *L )
{
   if ( lua_gettop( L ) < 2 )
      return qlua_tooFewArguments( L, "tk_msg" );
   const char *title = luaL_checkstring( L, 1 );
   const char *text  = luaL_checkstring( L, 2 );
   /* A dialogue measures its text, charged to the call as it goes: a call
    * stopped meanwhile opens no dialogue and ends here. */
   if ( lua_gettop( L ) < 3 || lua_isnil( L, 3 ) ) {
      dialogue_msgRaw( title, text );
      qlua_chargeCheck( L );
      return 0;
   }
   const char *img = luaL_checkstring( L, 3 );
   int         w   = luaL_optinteger( L, 4, -1 );
   int         h   = luaL_optinteger( L, 5, -1 );
   dialogue_msgImgRaw( title, text, img, w, h );
   qlua_chargeCheck( L );
   return 0;
}

static int tk_yesno( lua_State *L )
{
   if ( lua_gettop( L ) < 2 )
      return qlua_tooFewArguments( L, "tk_yesno" );
   const char *title = luaL_checkstring( L, 1 );
   const char *text  = luaL_checkstring( L, 2 );
   int         yes   = dialogue_YesNoRaw( title, text ) == 1;
   qlua_chargeCheck( L );
   lua_pushboolean( L, yes );
   return 1;
}

static int tk_input( lua_State *L )
{
   if ( lua_gettop( L ) < 4 )
      return qlua_tooFewArguments( L, "tk_input" );
   const char *title = luaL_checkstring( L, 1 );
   int         min   = luaL_checkinteger( L, 2 );
   int         max   = luaL_checkinteger( L, 3 );
   const char *text  = luaL_checkstring( L, 4 );
   char       *str   = dialogue_inputRaw( title, min, max, text );
   if ( str == NULL ) {
      qlua_chargeCheck( L );
      lua_pushnil( L );
      return 1;
   }
   lua_pushstring( L, str );
   free( str );
   return 1;
}

/* choice and list: a title, a text and at least one option, all texts
 * (numbers count as texts); the argument count. */
static int tk_checkOptions( lua_State *L, const char *func )
{
   int n = lua_gettop( L );
   if ( n < 3 )
      return qlua_tooFewArguments( L, func );
   for ( int i = 1; i <= n; i++ )
      luaL_checkstring( L, i );
   return n;
}

/* The longest option of a choice: a button's label, read at a glance (the
 * button draws its label every frame the dialogue shows). */
#define TK_OPTION_MAX 1024

/* The title at ind of a window the toolkit keeps (its bar draws it while
 * the window is open): a string of at most TK_OPTION_MAX bytes. */
static const char *tk_checkTitle( lua_State *L, int ind )
{
   size_t      len;
   const char *title = luaL_checklstring( L, ind, &len );
   if ( len > TK_OPTION_MAX )
      luaL_error( L, _( "A window's title may have %d bytes at most." ), TK_OPTION_MAX );
   return title;
}

static int tk_choice( lua_State *L )
{
   int n = tk_checkOptions( L, "tk_choice" );
   for ( int i = 3; i <= n; i++ )
      if ( lua_objlen( L, i ) > TK_OPTION_MAX )
         return luaL_error( L, _( "tk_choice: option %d is longer than %d bytes." ), i - 2,
                            TK_OPTION_MAX );
   const char *title = lua_tostring( L, 1 );
   const char *text  = lua_tostring( L, 2 );
   dialogue_makeChoice( title, text, n - 2 );
   qlua_chargeCheck( L );
   for ( int i = 3; i <= n; i++ )
      dialogue_choiceOption( title, text, lua_tostring( L, i ) );
   char *res = dialogue_choiceWait();
   if ( res == NULL )
      return 0;
   /* Options with the same text answer as the first of them. */
   int ret = 0;
   for ( int i = 3; i <= n; i++ )
      if ( strcmp( res, lua_tostring( L, i ) ) == 0 ) {
         lua_pushinteger( L, i - 2 );
         lua_pushstring( L, res );
         ret = 2;
         break;
      }
   free( res );
   return ret;
}

static int tk_list( lua_State *L )
{
   int         n     = tk_checkOptions( L, "tk_list" );
   const char *title = lua_tostring( L, 1 );
   const char *text  = lua_tostring( L, 2 );
   /* One list or text question at a time. */
   if ( window_exists( "dlgListPanel" ) || window_exists( "dlgInput" ) )
      return 0;
   int    nitems = n - 2;
   char **items  = (char **)malloc( sizeof( char * ) * nitems );
   for ( int i = 0; i < nitems; i++ )
      items[i] = strdup( lua_tostring( L, i + 3 ) );
   int sel = dialogue_listPanelRaw( title, items, nitems, 0, 0, NULL, NULL, text );
   qlua_chargeCheck( L );
   if ( sel < 0 || sel >= nitems )
      return 0;
   lua_pushinteger( L, sel + 1 );
   lua_pushstring( L, lua_tostring( L, sel + 3 ) );
   return 2;
}

static int tk_merchantOutfit( lua_State *L )
{
   const char *name = tk_checkTitle( L, 1 );
   if ( !lua_istable( L, 2 ) )
      return qlua_invalidParameter( L, "tk_merchantOutfit" );
   const Outfit **outfits = array_create( const Outfit * );
   int            n       = (int)lua_objlen( L, 2 );
   for ( int i = 1; i <= n; i++ ) {
      lua_rawgeti( L, 2, i );
      const Outfit *o = lua_isoutfit( L, -1 ) ? lua_tooutfit( L, -1 ) : NULL;
      lua_pop( L, 1 );
      if ( o == NULL ) {
         array_free( outfits );
         return qlua_invalidParameter( L, "tk_merchantOutfit" );
      }
      array_push_back( &outfits, o );
   }
   int w = gl_screen.logical_w, h = gl_screen.logical_h;
   if ( w >= 1280 && h >= 720 ) {
      w = (int)( ( w - 1280 ) * 0.5 + 1280 );
      h = (int)( ( h - 720 ) * 0.5 + 720 );
   }
   unsigned int wid = window_createFlags( "wdwMerchantOutfit", name, -1, -1, w, h, 0 );
   outfits_open( wid, outfits );
   return 0;
}

/*
 * Custom dialogues.  The record lives on the C stack of tk_custom for as
 * long as the modal loop runs; the window's done field points at its
 * event record, so the toolkit's custom-dialogue handler finds it.
 */
/* The script functions of a custom dialogue. */
enum { TK_UPDATE, TK_RENDER, TK_KEYBOARD, TK_MOUSE, TK_FUNCS };
static const char *tk_funcNames[TK_FUNCS] = { "update", "render", "keyboard", "mouse" };

typedef struct CustomDialogue_ {
   dialogue_custom_t cd;    /* First: the window's done field points here. */
   lua_State        *L;
   qlua_env          env;   /* Environment whose "__customDone" ends the loop. */
   const char       *title; /* The script's own text, on its stack. */
   int               refs[TK_FUNCS];   /* Registry references. */
   int               warned[TK_FUNCS]; /* Its failure was logged. */
   int               done;  /* Later callbacks do nothing. */
   unsigned int      wid;
   int               win_w, win_h; /* Windowed size while full screen. */
} CustomDialogue;

static CustomDialogue *tk_current = NULL; /* The innermost custom dialogue. */

/* Calls one of the dialogue's functions with nargs arguments already pushed
 * above it; 0 on success with nres results left, else -1 with nothing left.
 * A function that fails (a runaway stopped, an error) may fail again every
 * frame: its first failure is logged, once for the dialogue. */
static int tk_call( CustomDialogue *cd, int func, int nargs, int nres )
{
   lua_State *L = cd->L;
   lua_rawgeti( L, LUA_REGISTRYINDEX, cd->refs[func] );
   lua_insert( L, -nargs - 1 );
   int err = qlua_callEnv( cd->env, nargs, nres, NULL );
   if ( err != 0 ) {
      const char *msg = lua_tostring( L, -1 );
      WARN_ONCE( cd->warned[func], "Custom dialogue '%s': its %s function failed: %s",
                 cd->title, tk_funcNames[func], ( msg != NULL ) ? msg : "?" );
      lua_pop( L, 1 );
      return -1;
   }
   return 0;
}

/* Where the drawing area sits inside its window, and its size. */
static void tk_customArea( CustomDialogue *cd )
{
   Window *wdw = window_wget( cd->wid );
   int     w, h;
   window_dimWidget( cd->wid, TK_CUSTOM_WGT, &w, &h );
   Widget *wgt = window_getwgt( cd->wid, TK_CUSTOM_WGT );
   if ( wdw == NULL || wgt == NULL )
      return;
   cd->cd.mx = -( wdw->x + wgt->x );
   cd->cd.my = -( wdw->y + wgt->y );
   cd->cd.w  = w;
   cd->cd.h  = h;
}

static void tk_customRender( double x, double y, double w, double h, void *data )
{
   CustomDialogue *cd = (CustomDialogue *)data;
   if ( cd->done )
      return;
   lua_pushnumber( cd->L, x );
   lua_pushnumber( cd->L, y );
   lua_pushnumber( cd->L, w );
   lua_pushnumber( cd->L, h );
   tk_call( cd, TK_RENDER, 4, 0 );
}

/* A true first result marks the event as used. */
static int tk_customResult( CustomDialogue *cd, int func, int nargs )
{
   if ( tk_call( cd, func, nargs, 1 ) != 0 )
      return 0;
   int used = lua_toboolean( cd->L, -1 );
   lua_pop( cd->L, 1 );
   return used;
}

static int tk_customEvent( unsigned int wid, SDL_Event *event, void *data )
{
   (void)wid;
   CustomDialogue *cd = (CustomDialogue *)data;
   if ( cd->done )
      return 0;
   lua_State *L = cd->L;
   tk_customArea( cd );
   switch ( event->type ) {
   case SDL_KEYDOWN:
   case SDL_KEYUP:
      lua_pushboolean( L, event->type == SDL_KEYDOWN );
      lua_pushstring( L, SDL_GetKeyName( event->key.keysym.sym ) );
      lua_pushstring( L, input_modToText( input_translateMod( (SDL_Keymod)event->key.keysym.mod ) ) );
      return tk_customResult( cd, TK_KEYBOARD, 3 );
   case SDL_MOUSEMOTION:
      lua_pushnumber( L, event->motion.x );
      lua_pushnumber( L, event->motion.y );
      lua_pushinteger( L, 3 );
      return tk_customResult( cd, TK_MOUSE, 3 );
   case SDL_MOUSEBUTTONDOWN:
   case SDL_MOUSEBUTTONUP: {
      int b = ( event->button.button == SDL_BUTTON_LEFT )    ? 1
              : ( event->button.button == SDL_BUTTON_RIGHT ) ? 2
                                                              : 3;
      lua_pushnumber( L, event->button.x );
      lua_pushnumber( L, event->button.y );
      lua_pushinteger( L, ( event->type == SDL_MOUSEBUTTONDOWN ) ? 1 : 2 );
      lua_pushinteger( L, b );
      return tk_customResult( cd, TK_MOUSE, 4 );
   }
   default:
      return 0;
   }
}

/* The window's raw events, translated by the toolkit's custom-dialogue handler. */
static int tk_customWindowEvent( unsigned int wid, SDL_Event *event )
{
   if ( tk_current != NULL && tk_current->wid == wid )
      tk_customArea( tk_current );
   return dialogue_custom_event( wid, event );
}

/* Nonzero closes the dialogue: an error in update, or "__customDone" set. */
static int tk_customUpdate( double dt, void *data )
{
   CustomDialogue *cd = (CustomDialogue *)data;
   lua_pushnumber( cd->L, dt );
   if ( tk_call( cd, TK_UPDATE, 1, 0 ) != 0 )
      return 1;
   qlua_getenv( cd->env, "__customDone" );
   int done = lua_toboolean( cd->L, -1 );
   lua_pop( cd->L, 1 );
   return done;
}

/* A custom dialogue's size at ind, clamped to +-TK_CUSTOM_MAX. */
static int tk_checkSize( lua_State *L, int ind )
{
   lua_Integer n = luaL_checkinteger( L, ind );
   return (int)( ( n > TK_CUSTOM_MAX ) ? TK_CUSTOM_MAX : ( n < -TK_CUSTOM_MAX ) ? -TK_CUSTOM_MAX : n );
}

static int tk_custom( lua_State *L )
{
   const char *title = tk_checkTitle( L, 1 );
   /* Sizes past any screen are clamped, so that the window's frame and
    * position are worked out within an int. */
   int         w     = tk_checkSize( L, 2 );
   int         h     = tk_checkSize( L, 3 );
   for ( int i = 4; i <= 7; i++ )
      luaL_checktype( L, i, LUA_TFUNCTION );
   if ( dialogue_refused() )
      return 0;

   CustomDialogue cd = {};
   cd.L              = L;
   cd.env            = __QLUA_CURENV;
   cd.title          = title;
   for ( int i = 0; i < TK_FUNCS; i++ ) {
      lua_pushvalue( L, 4 + i );
      cd.refs[i] = luaL_ref( L, LUA_REGISTRYINDEX );
   }
   lua_pushboolean( L, 0 );
   qlua_setenv( cd.env, "__customDone" );

   int fullscreen = ( w < 0 && h < 0 );
   if ( fullscreen ) {
      cd.wid = window_createFlags( TK_CUSTOM_WDW, title, -1, -1, -1, -1, WINDOW_NOBORDER );
      window_addCust( cd.wid, 0, 0, gl_screen.logical_w, gl_screen.logical_h, TK_CUSTOM_WGT, 0,
                      tk_customRender, NULL, &cd );
   } else {
      cd.wid = window_createFlags( TK_CUSTOM_WDW, title, -1, -1, w + 40, h + 60, 0 );
      window_addCust( cd.wid, 20, 20, w, h, TK_CUSTOM_WGT, 0, tk_customRender, NULL, &cd );
   }
   window_custSetClipping( cd.wid, TK_CUSTOM_WGT, 1 );
   cd.cd.event = tk_customEvent;
   cd.cd.data  = &cd;
   tk_customArea( &cd );
   window_setEventHandler( cd.wid, tk_customWindowEvent );

   CustomDialogue *outer = tk_current;
   tk_current            = &cd;
   int               done = 0;
   dialogue_update_t du   = { cd.wid, tk_customUpdate, &cd };
   window_setDone( cd.wid, (int *)(void *)&cd.cd );
   toolkit_loop( &done, &du );
   /* A quit request can end the loop with the window still up. */
   Window *wdw = toolkit_getWindow( cd.wid );
   if ( wdw != NULL && !( wdw->flags & WINDOW_KILL ) ) {
      wdw->done = &done;
      window_destroy( cd.wid );
   }
   tk_current = outer;
   cd.done    = 1;
   for ( int i = 0; i < TK_FUNCS; i++ )
      luaL_unref( L, LUA_REGISTRYINDEX, cd.refs[i] );
   return 0;
}

/* The newest custom dialogue window that is not closing, or raises. */
static Window *tk_customWindow( lua_State *L )
{
   Window *found = NULL;
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & WINDOW_KILL ) && strcmp( w->name, TK_CUSTOM_WDW ) == 0 )
         found = w;
   if ( found == NULL )
      luaL_error( L, "custom dialogue not open" );
   return found;
}

static int tk_customRename( lua_State *L )
{
   const char *title = luaL_checkstring( L, 1 );
   Window     *wdw   = tk_customWindow( L );
   free( wdw->displayname );
   wdw->displayname = strdup( title );
   return 0;
}

/* The custom record drawn in a window, or null. */
static CustomDialogue *tk_customOf( Window *wdw )
{
   Widget *wgt = window_getwgt( wdw->id, TK_CUSTOM_WGT );
   return ( wgt != NULL ) ? (CustomDialogue *)wgt->dat.cst.data : NULL;
}

static int tk_customFullscreen( lua_State *L )
{
   int             enable = lua_toboolean( L, 1 );
   Window         *wdw    = tk_customWindow( L );
   CustomDialogue *cd     = tk_customOf( wdw );
   int             full   = ( wdw->w == gl_screen.logical_w && wdw->h == gl_screen.logical_h );
   if ( full ) {
      if ( enable || cd == NULL || cd->win_w <= 0 )
         return 0;
      window_resize( wdw->id, cd->win_w, cd->win_h );
      window_center( wdw->id );
      window_moveWidget( wdw->id, TK_CUSTOM_WGT, 20, 20 );
      window_setBorder( wdw->id, 1 );
   } else {
      if ( !enable )
         return 0;
      if ( cd != NULL ) {
         cd->win_w = wdw->w;
         cd->win_h = wdw->h;
      }
      window_resize( wdw->id, -1, -1 );
      window_move( wdw->id, 0, 0 );
      window_moveWidget( wdw->id, TK_CUSTOM_WGT, 0, 0 );
      window_setBorder( wdw->id, 0 );
   }
   if ( cd != NULL )
      tk_customArea( cd );
   return 0;
}

static int tk_customResize( lua_State *L )
{
   int     w   = tk_checkSize( L, 1 );
   int     h   = tk_checkSize( L, 2 );
   Window *wdw = tk_customWindow( L );
   window_resize( wdw->id, w + 40, h + 60 );
   window_resizeWidget( wdw->id, TK_CUSTOM_WGT, w, h );
   CustomDialogue *cd = tk_customOf( wdw );
   if ( cd != NULL )
      tk_customArea( cd );
   return 0;
}

static int tk_customSize( lua_State *L )
{
   Window *wdw = tk_customWindow( L );
   lua_pushinteger( L, wdw->w );
   lua_pushinteger( L, wdw->h );
   return 2;
}

static int tk_customDone( lua_State *L )
{
   tk_customWindow( L );
   lua_pushboolean( L, 1 );
   qlua_setenv( __QLUA_CURENV, "__customDone" );
   return 0;
}

const luaL_Reg tk_methods[] = {
   { "msg", tk_msg },
   { "yesno", tk_yesno },
   { "input", tk_input },
   { "choice", tk_choice },
   { "list", tk_list },
   { "merchantOutfit", tk_merchantOutfit },
   { "custom", tk_custom },
   { "customRename", tk_customRename },
   { "customFullscreen", tk_customFullscreen },
   { "customResize", tk_customResize },
   { "customSize", tk_customSize },
   { "customDone", tk_customDone },
   { 0, 0 },
};
