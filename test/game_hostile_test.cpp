/*
 * A hostile script in the real game: a hundred thousand timers asked for
 * by one event, or tens of thousands of pilots added a thousand at a time,
 * leave the game playing on and quitting as soon as the player asks.  The
 * game runs in a child process; once the attack runs, the test asks it to
 * quit as a player closing the window twice does (the first request asks
 * "Are you sure?", the second answers it) and measures the wall-clock time
 * from the first request to the end of the process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "array.h"
#include "console.h"
#include "game_harness.h"
#include "hook.h"
#include "pilot.h"
#include "qlua.h"
#include "qlua_pilot.h"
#include "qorv.h"
#include "testutil.h"

namespace {

/* A player can wait this long for the game to end once asked; a sanitizer
 * build on a busy machine is several times slower than the game shipped,
 * which ends in well under a second (see the report of the change). */
const double QUIT_BOUND = 8.;

std::string runningMark; /* The file the child makes once its attack runs. */
int         attack;      /* Which attack the child's session plays. */
int         crowd;       /* Pilots in the system when the attack was in place. */

enum { ATTACK_TIMERS, ATTACK_PILOTS };

/* One raider out for the player's blood, somewhere around it (the player
 * is made invincible: the crowd fights on). */
const std::string RAIDER = "pilot.add( 'Gnat', 'Drift Raiders', player.pos() + "
                           "vec2.newP( 300 + rnd.rnd() * 3000, rnd.rnd() * 360 ), nil, "
                           "{ ai = 'raider' } )";

void lua( const std::string &line )
{
   cli_runLine( line.c_str() );
}

double wallNow( void )
{
   struct timespec t;
   clock_gettime( CLOCK_MONOTONIC, &t );
   return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Made timers, read back from the event's report in the shared cache. */
int timersMade( void )
{
   lua_State *L = qorvL;
   lua_rawgeti( L, LUA_REGISTRYINDEX, cache_table );
   lua_getfield( L, -1, "hostile_timers" );
   int n = (int)lua_tonumber( L, -1 );
   lua_pop( L, 2 );
   return n;
}

void attackScript( void )
{
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Hostile" ) )
         game_nextStage();
      break;
   case 1:
      if ( attack == ATTACK_TIMERS ) {
         lua( "kelv.eventStart( 'Hostile Timers' )" );
         if ( timersMade() != HOOK_MAX_OWNED )
            game_fail( "the event made %d timers", timersMade() );
      } else {
         /* One call that wants a hundred thousand is stopped at the cap. */
         lua( "player.pilot():setInvincible( true )" );
         lua( "for i = 1, 100000 do " + RAIDER + " end" );
         if ( array_size( pilot_stack ) < PILOTL_ADD_MAX || array_size( pilot_stack ) > 2 * PILOTL_ADD_MAX )
            game_fail( "one call left %d pilots", array_size( pilot_stack ) );
      }
      game_nextStage();
      break;
   case 2: /* Pilots a thousand a call, in as many calls as make 39 000. */
      if ( attack == ATTACK_PILOTS )
         for ( int i = 0; i < 38; i++ )
            lua( "for i = 1, 1000 do " + RAIDER + " end" );
      /* From here the game runs as shipped: frames as long as they take. */
      game_wallClock = true;
      crowd          = array_size( pilot_stack );
      fprintf( stderr, "attack in place: %d pilots, %d timers\n", crowd, hook_countStack( "timer" ) );
      testutil_writeFile( runningMark, std::to_string( crowd ) );
      game_nextStage();
      break;
   default: /* The game plays on under the attack until it is asked to quit. */
      break;
   }
}

/*
 * Plays the attack in a child process and asks it to quit once the attack
 * runs: the seconds from the first request to the end of the process, or a
 * negative number when the attack never got in place (-1) or the game did
 * not end (-2).
 */
double secondsToQuit( int which )
{
   std::string home = testutil_tmpdir();
   runningMark      = home + "/running";
   attack           = which;
   /* The write directory is searched before the pack: a fixture event there
    * is part of the pack the game loads. */
   EXPECT_TRUE( testutil_writeFile( home + "/data/kelvaran/events/timers.lua",
                                    testutil_readFile( TEST_DATA_DIR "/hostile/events/timers.lua" ) ) );
   /* The game backs up a configuration that holds something as it shuts
    * down: the backup is the sign that shut-down has begun. */
   EXPECT_TRUE( testutil_writeFile( home + "/config/kelvaran/conf.lua", "-- The player's settings.\n" ) );
   fflush( NULL );
   pid_t pid = fork();
   if ( pid == 0 ) {
      game.limit = 1 << 30;
      game_run( attackScript, home );
      _exit( game_failure()[0] != '\0' ? 3 : 0 );
   }
   double start = wallNow();
   while ( testutil_readFile( runningMark ).empty() && wallNow() - start < 400. ) {
      int status;
      if ( waitpid( pid, &status, WNOHANG ) == pid )
         return -1;
      usleep( 50000 );
   }
   if ( testutil_readFile( runningMark ).empty() ) {
      kill( pid, SIGKILL );
      waitpid( pid, NULL, 0 );
      return -1;
   }
   /* Let the attack run a while before asking. */
   usleep( 500000 );
   /* The close button, again every quarter of a second as an impatient
    * player would, until shut-down has begun (it writes the configuration
    * back; a request after the event system is gone would kill the process
    * instead of letting it end).  The interrupt reaches the game as the
    * same quit request as the close button. */
   std::string backup = home + "/config/kelvaran/conf.lua.backup";
   double      asked  = wallNow(), sent = -1.;
   while ( wallNow() - asked < 60. ) {
      if ( wallNow() - sent >= 0.25 && access( backup.c_str(), F_OK ) != 0 ) {
         kill( pid, SIGINT );
         sent = wallNow();
      }
      int status;
      if ( waitpid( pid, &status, WNOHANG ) == pid )
         return ( WIFEXITED( status ) && WEXITSTATUS( status ) == 0 ) ? wallNow() - asked : -3.;
      usleep( 10000 );
   }
   kill( pid, SIGKILL );
   waitpid( pid, NULL, 0 );
   return -2;
}

} // namespace

TEST( GameHostile, HooksOrPilotsWithoutEndLeaveTheGameQuittingAtOnce )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   static const struct {
      int         attack;
      const char *what;
   } cases[] = { { ATTACK_TIMERS, "a hundred thousand timers" },
                 { ATTACK_PILOTS, "thirty-nine thousand pilots" } };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.what );
      double s = secondsToQuit( c.attack );
      ASSERT_GE( s, 0. ) << "-1: the attack never ran, -2: the game never ended, -3: it failed";
      EXPECT_LT( s, QUIT_BOUND );
      fprintf( stderr, "%s: the game ended %.2f s after the first quit request\n", c.what, s );
   }
}
