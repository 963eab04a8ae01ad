/*
 * The commodity exchange tab.  Every trade moves a batch whose size comes
 * from the modifier keys held; a batch larger than the free hold buys what
 * fits, and is priced as what fits.
 */
#include "land_trade.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "commodity.h"
#include "economy.h"
#include "font.h"
#include "gettext.h"
#include "land.h"
#include "map.h"
#include "pilot_cargo.h"
#include "player.h"
#include "qstring.h"
#include "qtime.h"
#include "toolkit.h"

// Names the list widget for creation, lookup and destruction alike, so a rebuilt list is found
// under the same name.
#define TRADE_IAR "iarTrade"

// The batch size last seen by commodity_renderMod, which compares against it to notice a change of
// keys. It starts at the size commodity_getMod gives with no keys held.
static int    commodity_mod = 10;   /* Whole run. */
// The selection and, below, the scroll offset, carried over from the destroyed list to its
// replacement by commodity_regenList.
static int    iar_pos       = 0;    /* Per tab build. */
static double iar_offset    = 0.;   /* Per tab build. */

// The factors multiply: 10 with no keys, 50 with Ctrl, 100 with Shift and 500 with both.
int commodity_getMod( void )
{
   SDL_Keymod mods = SDL_GetModState();
   int        q    = 10;
   if ( mods & KMOD_CTRL )
      q *= 5;
   if ( mods & KMOD_SHIFT )
      q *= 10;
   return q;
}

/* The height of the figures' label block. */
static int commodity_infoHeight( void )
{
   // Measures the labels without their values, so the lines and blank lines here must match the
   // text commodity_update prints, or the description would be placed wrongly.
   return gl_printHeightRaw( &gl_defFont, 565,
                             _( "#nYou have:#0\n#nPurchased for:#0\n#nCurrent price here:#0\n\n"
                                "#nAverage price here:#0\n#nAverage price all:#0\n\n"
                                "#nFree Space:#0\n#nMoney:#0" ) );
}

void commodity_exchange_open( unsigned int wid )
{
   int W, H;
   window_dimWindow( wid, &W, &H );
   land_generated |= LAND_GEN_COMMODITY;
   iar_pos    = 0;
   iar_offset = 0.;
   // A third of the space right of the list column for each button, with gaps of 10. W = 1225
   // gives B = 200 and offsets of -10, -220 and -430.
   int B      = ( W - 625 ) / 3;
   int T      = commodity_infoHeight();

   window_addButtonKey( wid, -10, 20, B, 40, "btnCommodityClose", _( "&Take Off" ),
                        land_buttonTakeoff, SDLK_t );
   window_addButtonKey( wid, -B - 20, 20, B, 40, "btnCommoditySell", _( "&Sell" ),
                        commodity_sell, SDLK_s );
   window_addButtonKey( wid, -2 * B - 30, 20, B, 40, "btnCommodityBuy", _( "&Buy" ),
                        commodity_buy, SDLK_b );
   map_show( wid, -20, 80, W - 625, H - 120, 0.75 );
   window_addRect( wid, -20, -40, 192, 192, "rctStore", &cBlack, 1 );
   window_addImage( wid, -20, -40, 192, 192, "imgStore", NULL, 1 );
   // The list ends 346 from the top (40 + 306), so the figures start 10 below it. The description
   // follows 20 below their T, and its height leaves 20 at the window's bottom.
   window_addText( wid, 20, -356, 565, T, 0, "txtDInfo", &gl_defFont, NULL, NULL );
   window_addText( wid, 20, -T - 376, 565, H - T - 396, 0, "txtDesc",
                   &gl_smallFont, NULL, NULL );
   window_addCust( wid, 20, 20, 565, gl_smallFont.h + 6, "cstMod", 0,
                   commodity_renderMod, NULL, NULL );
   // Creates the list widget, so it has to come before the focus is set on it. The text widgets
   // and buttons must already exist, because it ends by updating them.
   commodity_genList( wid );
   window_setFocus( wid, TRADE_IAR );
}

/* The tonnes of ordinary cargo of the commodity the flown ship carries. */
static int commodity_owned( const Commodity *com )
{
   return ( player.p != NULL ) ? pilot_cargoOwned( player.p, com ) : 0;
}

// Needs land_planet to be set. The cells keep the planet's own order, so a list position is also
// an index into its commodities, as commodity_selected expects.
void commodity_genList( unsigned int wid )
{
   int       n     = array_size( land_planet->commodities );
   GridCell *cells = (GridCell *)calloc( n > 0 ? n : 1, sizeof( GridCell ) );
   for ( int i = 0; i < n; i++ ) {
      const Commodity *c  = land_planet->commodities[i];
      cells[i].image      = ( c->gfx_store != NULL ) ? gl_dupTexture( c->gfx_store ) : NULL;
      cells[i].label      = strdup( _( c->name ) );
      cells[i].count      = commodity_owned( c );
      cells[i].background = cBlack;
   }
   // The placeholder's position 0 lies past the end of the empty commodities, so
   // commodity_selected gives null and the buttons are disabled.
   if ( n == 0 ) {
      cells[0].label      = strdup( _( "None" ) );
      cells[0].background = cBlack;
   }
   window_addImageArray( wid, 20, -40, 565, 306, TRADE_IAR, 128, 128, cells,
                         n > 0 ? n : 1, commodity_update, commodity_update,
                         commodity_update );
   commodity_update( wid, NULL );
}

// The owned counts are written into the cells when the list is built, so a trade is shown by
// replacing the whole widget. Selection, scroll offset and focus are saved first and put back
// afterwards.
void commodity_regenList( unsigned int wid )
{
   Window *wdw     = window_wget( wid );
   int     focused = ( wdw != NULL ) ? wdw->focused : -1;
   if ( widget_exists( wid, TRADE_IAR ) ) {
      iar_pos    = toolkit_getImageArrayPos( wid, TRADE_IAR );
      iar_offset = toolkit_getImageArrayOffset( wid, TRADE_IAR );
      window_destroyWidget( wid, TRADE_IAR );
   }
   commodity_genList( wid );
   toolkit_setImageArrayPos( wid, TRADE_IAR, iar_pos );
   toolkit_setImageArrayOffset( wid, TRADE_IAR, iar_offset );
   // The update inside commodity_genList ran before the old position was restored, so the figures
   // are filled again for the right commodity.
   commodity_update( wid, NULL );
   if ( wdw != NULL && focused >= 0 ) {
      // The focus is put back by number although the list was replaced, hence the sanitising call
      // after it.
      wdw->focused = focused;
      toolkit_focusSanitize( wdw );
   }
}

/* The selected commodity, or null. */
static Commodity *commodity_selected( unsigned int wid )
{
   int pos = toolkit_getImageArrayPos( wid, TRADE_IAR );
   if ( land_planet == NULL || pos < 0 || pos >= array_size( land_planet->commodities ) )
      return NULL;
   return land_planet->commodities[pos];
}

/* "%d kt" for a quantity. */
static void commodity_kt( char *buf, size_t len, int q )
{
   snprintf( buf, len, n_( "%d kt", "%d kt", q ), q );
}

// Fills the figures, points the map at the selection and sets the buttons. The selection is read
// from the list and the name argument ignored, so it can serve as a callback and be called
// directly with null.
void commodity_update( unsigned int wid, const char *name )
{
   (void)name;
   char space[128], cred[ECON_CRED_STRLEN], buf[STRMAX];
   commodity_kt( space, sizeof( space ), player.p != NULL ? player.p->cargo_free : 0 );
   credits2str( cred, player.p != NULL ? player.p->credits : 0, 2 );
   Commodity *com = commodity_selected( wid );
   // With nothing to trade, the free space and money are still shown, since they do not depend on
   // a commodity.
   if ( com == NULL ) {
      snprintf( buf, sizeof( buf ),
                _( "#nYou have:#0 N/A\n#nPurchased for:#0 N/A\n#nCurrent price here:#0 N/A\n\n"
                   "#nAverage price here:#0 N/A\n#nAverage price all:#0 N/A\n\n"
                   "#nFree Space:#0 %s\n#nMoney:#0 %s" ),
                space, cred );
      window_modifyText( wid, "txtDInfo", buf );
      window_modifyText( wid, "txtDesc", _( "No commodities available." ) );
      window_disableButton( wid, "btnCommodityBuy" );
      window_disableButton( wid, "btnCommoditySell" );
      return;
   }
   // The mode list is generated once, before the map is switched to commodity mode for the
   // selection.
   if ( commod_known == NULL )
      map_genModeList();
   map_mode = MAPMODE_COMMODITY;
   map_setCommodity( com );
   cur_commod_mode = 0;
   map_minimal     = 1;
   window_modifyImage( wid, "imgStore", com->gfx_store, 192, 192 );

   int64_t mean, gmean;
   double  spread, gspread;
   economy_getAveragePlanetPrice( com, land_planet, &mean, &spread );
   economy_getAveragePrice( com, &gmean, &gspread );
   char pmean[64], pspread[64], gm[64], gs[64], bought[64], here[64], have[128];
   // The prices are written without "/kt" because the text below adds it; the spreads and the
   // purchase price carry the unit themselves.
   snprintf( pmean, sizeof( pmean ), "%.*f ¢", 0, (double)mean );
   snprintf( pspread, sizeof( pspread ), "%.1f ¢/kt", spread );
   snprintf( gm, sizeof( gm ), "%.*f ¢", 0, (double)gmean );
   snprintf( gs, sizeof( gs ), "%.1f ¢/kt", gspread );
   int owned = commodity_owned( com );
   if ( owned > 0 )
      snprintf( bought, sizeof( bought ), "%.0f ¢/kt", (double)com->lastPurchasePrice );
   else
      snprintf( bought, sizeof( bought ), "%s", _( "N/A" ) );
   snprintf( here, sizeof( here ), "%.*f ¢", 0,
             (double)economy_getPriceAtTime( com, land_planet, qorv_time ) );
   commodity_kt( have, sizeof( have ), owned );
   snprintf( buf, sizeof( buf ),
             _( "#nYou have:#0 %s\n#nPurchased for:#0 %s\n#nCurrent price here:#0 %s/kt\n\n"
                "#nAverage price here:#0 %s/kt ± %s\n#nAverage price all:#0 %s/kt ± %s\n\n"
                "#nFree Space:#0 %s\n#nMoney:#0 %s" ),
             have, bought, here, pmean, pspread, gm, gs, space, cred );
   window_modifyText( wid, "txtDInfo", buf );
   window_modifyText( wid, "txtDesc", _( com->description ) );

   window_enableButton( wid, "btnCommodityBuy" );
   window_enableButton( wid, "btnCommoditySell" );
   // Judged for the batch the held keys give now, so the button can change with the keys alone.
   // commodity_renderMod calls this function again when they do.
   if ( !commodity_canBuy( com, commodity_getMod() ) )
      window_disableButtonSoft( wid, "btnCommodityBuy" );
   if ( owned <= 0 ) {
      land_errDialogueBuild( "%s", _( "You can't sell something you don't have!" ) );
      window_disableButtonSoft( wid, "btnCommoditySell" );
   }
}

/* The tonnes of a batch of q that fit in the hold. */
static int commodity_fits( int q )
{
   // An overfull hold counts as no room. A negative value passed on would give a negative batch
   // and so a negative cost.
   int freec = ( player.p != NULL ) ? player.p->cargo_free : 0;
   if ( freec < 0 )
      freec = 0;
   return ( q < freec ) ? q : freec;
}

// Asks the price of what fits, not of q: with q = 100, room for 30 and a price of 200 the cost is
// 6000, and 5000 credits fall short by 1000. With no room the cost is 0, so the hold alone is the
// reason given.
int commodity_canBuy( const Commodity *com, int q )
{
   int     ok    = 1;
   int64_t price = economy_getPriceAtTime( com, land_planet, qorv_time );
   int64_t cost  = price * commodity_fits( q );
   int64_t have  = ( player.p != NULL ) ? player.p->credits : 0;
   if ( have < cost ) {
      char buf[ECON_CRED_STRLEN];
      credits2str( buf, cost - have, 2 );
      land_errDialogueBuild( _( "You need %s more." ), buf );
      ok = 0;
   }
   if ( player.p == NULL || player.p->cargo_free <= 0 ) {
      land_errDialogueBuild( "%s", _( "No cargo space available!" ) );
      ok = 0;
   }
   return ok;
}

// Clears old reasons before commodity_canBuy adds new ones, and returns -1 when refused. The
// charge and the hook use n, the amount the hold took, rather than the batch asked for. The
// purchase price is overwritten by the latest buy, not averaged.
int commodity_buyAmount( Commodity *com, int q )
{
   land_errClear();
   if ( player.p == NULL || !commodity_canBuy( com, q ) )
      return -1;
   int64_t price = economy_getPriceAtTime( com, land_planet, qorv_time );
   int     n     = pilot_cargoAddRaw( player.p, com, commodity_fits( q ), 0 );
   com->lastPurchasePrice = price;
   player_modCredits( -price * n );
   land_tradeHook( "comm_buy", com->name, n );
   return n;
}

int commodity_sellAmount( Commodity *com, int q )
{
   land_errClear();
   if ( player.p == NULL || commodity_owned( com ) <= 0 ) {
      land_errDialogueBuild( "%s", _( "You can't sell something you don't have!" ) );
      return -1;
   }
   int64_t price = economy_getPriceAtTime( com, land_planet, qorv_time );
   // Payment follows the amount pilot_cargoRm returns, not q.
   int     n     = pilot_cargoRm( player.p, com, q );
   player_modCredits( price * n );
   // Tested after the removal: the remembered price is dropped once nothing is left, and kept
   // after a partial sale.
   if ( commodity_owned( com ) <= 0 )
      com->lastPurchasePrice = 0;
   land_tradeHook( "comm_sell", com->name, n );
   return n;
}

/* A button's trade: the refusal dialogue of type, then the trade itself. */
static void commodity_trade( unsigned int wid, const char *type,
                             int ( *trade )( Commodity *com, int q ) )
{
   Commodity *com = commodity_selected( wid );
   if ( com == NULL || land_errDialogue( com->name, type ) )
      return;
   // The batch size is read at the moment of the trade, after the refusal check has passed.
   trade( com, commodity_getMod() );
   // Taking off can end the landing, so the list is rebuilt only if the player is still landed
   // afterwards.
   if ( land_takeoff )
      takeoff( 1 );
   if ( landed )
      commodity_regenList( wid );
}

void commodity_buy( unsigned int wid, const char *name )
{
   (void)name;
   commodity_trade( wid, "buyCommodity", commodity_buyAmount );
}

void commodity_sell( unsigned int wid, const char *name )
{
   (void)name;
   commodity_trade( wid, "sellCommodity", commodity_sellAmount );
}

// Drawing doubles as the watch on the modifier keys: a changed batch size triggers an update,
// because what can be bought depends on it. The new size is stored first, so the update runs once
// per change and not at each draw.
void commodity_renderMod( double bx, double by, double w, double h, void *data )
{
   (void)h;
   (void)data;
   int q = commodity_getMod();
   if ( q != commodity_mod ) {
      commodity_mod    = q;
      unsigned int wid = land_getWid( LAND_WINDOW_COMMODITY );
      if ( wid != 0 )
         commodity_update( wid, NULL );
   }
   char buf[32];
   snprintf( buf, sizeof( buf ), "%d×", q );
   // The width is measured so that the text ends at the widget's right edge, whatever its number
   // of digits.
   int tw = gl_printWidthRaw( &gl_smallFont, buf );
   gl_printRaw( &gl_smallFont, bx + w - tw, by, &cFontWhite, -1., buf );
}
