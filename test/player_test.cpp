/*
 * The player: the time-compression ceiling and the clean-up of the record.
 */
#include <gtest/gtest.h>

#include "array.h"
#include "conf.h"
#include "player.h"

TEST( Player, TimeCompressionCeiling )
{
   PlayerConf saved          = conf;
   conf.dt_mod               = 0.8;
   conf.compression_velocity = 2500.;
   player.p                  = NULL;
   EXPECT_EQ( player_dt_max(), 0.8 );

   Ship  ship = {};
   Pilot p    = {};
   Solid body = {};
   p.ship     = &ship;
   p.solid    = &body;
   player.p   = &p;
   const struct {
      double speed, thrust, mass, mult, time_mod, dt_default, expect;
   } cases[] = {
      /* 2500 / (100 + 600 / 6) = 12.5, capped by the multiplier. */
      { 100., 600., 2., 5., 1., 1., 5. },
      /* A multiplier below 1 caps nothing. */
      { 100., 600., 2., 0.5, 1., 1., 12.5 },
      /* No mass: the thrust term is left out. */
      { 250., 600., 0., 50., 1., 1., 10. },
      /* The ship's own slow time wins when it is larger. */
      { 100., 600., 2., 5., 2., 8., 2. * 0.8 * 8. },
   };
   for ( const auto &c : cases ) {
      p.speed                = c.speed;
      p.thrust               = c.thrust;
      p.solid->mass           = c.mass;
      conf.compression_mult  = c.mult;
      p.stats.time_mod       = c.time_mod;
      ship.time_mod          = c.dt_default;
      EXPECT_DOUBLE_EQ( player_dt_max(), c.expect ) << c.speed << " " << c.mult;
   }
   player.p = NULL;
   conf     = saved;
}

TEST( Player, CleanupFreesThePlayersShipAndMarksCreation )
{
   pilot_stack = array_create( Pilot * );
   Pilot *mine = (Pilot *)calloc( 1, sizeof( Pilot ) );
   Pilot *other = (Pilot *)calloc( 1, sizeof( Pilot ) );
   mine->id    = 1;
   other->id   = 2;
   mine->solid  = solid_create( 1., 0., NULL, NULL, 0 );
   other->solid = solid_create( 1., 0., NULL, NULL, 0 );
   pilot_setFlag( mine, PILOT_PLAYER );
   array_push_back( &pilot_stack, mine );
   array_push_back( &pilot_stack, other );
   player.p     = mine;
   player.name  = strdup( "Ada" );
   player.speed = 4.;
   player_setFlag( PLAYER_AUTONAV );
   player_cleanup();
   EXPECT_EQ( player.p, nullptr );
   EXPECT_EQ( player.name, nullptr );
   EXPECT_EQ( player.speed, 1. );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_TRUE( player_isFlag( PLAYER_CREATING ) );
   EXPECT_EQ( array_size( pilot_stack ), 0 );
   pilots_free();
}
