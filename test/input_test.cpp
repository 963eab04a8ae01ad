/*
 * Follows input from key bindings and raw SDL events to what they change in the game: held flags,
 * thrust, targets, autopilot modes and escort orders. The fixtures build on one another, from the
 * bare binding table through a player's ship with a fake clock to a small star system or a script
 * state. Commands enter either by table index through input_key or as SDL events through
 * input_handle. Much of the state is global, so cases reset flags, targets and ticks themselves;
 * otherwise one case's press or click could count as the first half of the next one's double.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "escort.h"
#include "gui.h"
#include "hook.h"
#include "frame_clock.h"
#include "input.h"
#include "map_overlay.h"
#include "mesg_ring_fixture.h"
#include "outfit.h"
#include "opengl.h"
#include "pilot_stack_fixture.h"
#include "player.h"
#include "qlua.h"
#include "qlua_pilot.h"
#include "qorv.h"
#include "space.h"
#include "toolkit.h"
#include "testutil.h"

namespace {

// Opens and closes the input system around a test. No layout is taken for granted after
// input_init: the tests that look at default keys call input_setDefault first.
class Input : public ::testing::Test {
protected:
   void SetUp( void ) override { input_init(); }
   void TearDown( void ) override { input_exit(); }
};

// One binding as input_getKeybind reports it. For joystick types the key field holds an axis,
// button or hat number instead of a key code.
struct Expected {
   const char  *name;
   KeybindType  type;
   SDL_Keycode  key;
   unsigned int mod;
};

// The name has to be a known command. For an unknown one input_getKeybind leaves type and mod
// untouched, and the comparisons would read uninitialised values.
void expectBinding( const Expected &e )
{
   KeybindType  type;
   unsigned int mod;
   SDL_Keycode  key = input_getKeybind( e.name, &type, &mod );
   EXPECT_EQ( type, e.type ) << e.name;
   EXPECT_EQ( key, e.key ) << e.name;
   EXPECT_EQ( mod, e.mod ) << e.name;
}

} // namespace

TEST_F( Input, TableHas66CommandsInOrder )
{
   int n = 0;
   // The table ends with an entry whose name is NULL. INPUT_NUMKEYBINDS does not count that entry,
   // so index 66 may still be read below.
   while ( keybind_info[n].name != NULL )
      n++;
   EXPECT_EQ( n, INPUT_NUMKEYBINDS );
   EXPECT_STREQ( keybind_info[0].name, "accel" );
   EXPECT_STREQ( keybind_info[54].name, "console" );
   EXPECT_STREQ( keybind_info[65].name, "paste" );
   EXPECT_EQ( keybind_info[66].display, nullptr );
   // input_paste points straight into the table, so moving "paste" to another position has to move
   // this pointer too.
   EXPECT_EQ( input_paste, &input_keybinds[65] );
   // Both arrays share one index. The dispatch tests depend on that: they look a name up in
   // keybind_info and use the result on input_keybinds.
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ )
      EXPECT_STREQ( input_keybinds[i].name, keybind_info[i].name );
}

TEST_F( Input, DefaultLayouts )
{
   // KMOD_QALL takes the key with whatever modifiers are held, and KMOD_QNONE only without any.
   // The layout is set anew for every row, so the rows may stand in any order. Unbound commands
   // are expected with key 0 and KMOD_QALL.
   struct {
      int      layout;
      Expected e;
   } cases[] = {
      { 1, { "accel", KEYBIND_KEYBOARD, 'w', KMOD_QALL } },
      { 1, { "target_nearest", KEYBIND_NULL, 0, KMOD_QALL } },
      { 0, { "target_nearest", KEYBIND_KEYBOARD, 'n', KMOD_QALL } },
      { 0, { "accel", KEYBIND_KEYBOARD, SDLK_UP, KMOD_QALL } },
      { 2, { "left", KEYBIND_KEYBOARD, 'q', KMOD_QALL } },
      { 3, { "target_clear", KEYBIND_KEYBOARD, SDLK_BACKSPACE, KMOD_QALL } },
      { 3, { "autonav", KEYBIND_KEYBOARD, 'n', KMOD_QCTRL } },
      { 1, { "jump", KEYBIND_KEYBOARD, 'j', KMOD_QNONE } },
      { 1, { "switchtab0", KEYBIND_KEYBOARD, '0', KMOD_QALT } },
      { 2, { "paste", KEYBIND_KEYBOARD, 'v', KMOD_QCTRL } },
      { 0, { "e_targetPrev", KEYBIND_NULL, 0, KMOD_QALL } },
   };
   for ( const auto &c : cases ) {
      input_setDefault( c.layout );
      expectBinding( c.e );
   }
   /* A layout change rewrites every binding, also ones set by hand. */
   input_setKeybind( "target_nextHostile", KEYBIND_JBUTTON, 3, KMOD_QALL );
   input_setDefault( 1 );
   expectBinding( { "target_nextHostile", KEYBIND_NULL, 0, KMOD_QALL } );
}

TEST_F( Input, UnknownCommandsWarnAndChangeNothing )
{
   input_setDefault( 1 );
   LogCapture   log;
   // Both start with values that a failed lookup would hardly write, so the checks below can tell
   // "left alone" from "set to a default".
   KeybindType  type = KEYBIND_JHAT_UP;
   unsigned int mod  = 42;
   input_setKeybind( "warp", KEYBIND_KEYBOARD, 'x', 0 );
   EXPECT_TRUE( log.contains(
      "Unable to set keybinding 'warp', that command doesn't exist" ) );
   EXPECT_EQ( input_getKeybind( "warp", &type, &mod ), -1 );
   EXPECT_EQ( type, KEYBIND_JHAT_UP );
   EXPECT_EQ( mod, 42u );
   EXPECT_TRUE( log.contains( "[input_getKeybind] Unable to get keybinding "
                              "'warp', that command doesn't exist" ) );
   EXPECT_EQ( input_getKeybindDescription( "warp" ), nullptr );
   EXPECT_TRUE( log.contains( "Unable to get keybinding description 'warp'" ) );
   EXPECT_STREQ( input_getKeybindDescription( "pause" ), "Pauses the game." );
}

/*
 * The README's controls table is the default layout (WASD) written out: each
 * bound command in command-table order with its key as the options show it,
 * the numbered weapon-set and tab commands folded into one row each.  When
 * the bindings change this test prints the table to paste.
 */
namespace {

/* A cell of a Markdown table: no-break spaces plain, backquotes and bars escaped. */
std::string mdCell( const std::string &text )
{
   // The no-break space is two bytes in UTF-8, so a match also skips the second byte. At the last
   // byte compare() just sees a shorter piece, which cannot match.
   std::string out;
   for ( size_t i = 0; i < text.size(); i++ ) {
      if ( text.compare( i, 2, "\xc2\xa0" ) == 0 ) {
         out += ' ';
         i++;
      } else if ( text[i] == '`' || text[i] == '|' ) {
         out += '\\';
         out += text[i];
      } else
         out += text[i];
   }
   return out;
}

// The text goes through mdCell, so it can be compared with the table's cells as they stand in the
// README.
std::string keyText( const char *command )
{
   char buf[128];
   input_getKeybindDisplay( command, buf, sizeof( buf ) );
   return mdCell( buf );
}

/* The commands "weapset1".."weapset0" or "switchtab1".."switchtab0" start a
 * run of ten that reads as one row; the length of the run, or 1. */
int numberedRun( int i )
{
   // For "weapset1" n is 8 and the common prefix is the first 7 characters. The run goes on while
   // names have that prefix and the same length, up to "weapset0", which makes 10. The check for
   // an empty name keeps name[n - 1] from reading before the string.
   size_t n = strlen( keybind_info[i].name );
   if ( n == 0 || keybind_info[i].name[n - 1] != '1' )
      return 1;
   int run = 1;
   // The NULL check has to stay first: a run may reach the end of the table, and strncmp must not
   // be given the end entry's name.
   while ( keybind_info[i + run].name != NULL &&
           strncmp( keybind_info[i + run].name, keybind_info[i].name, n - 1 ) == 0 &&
           strlen( keybind_info[i + run].name ) == n )
      run++;
   return run;
}

/* The controls table the default bindings make. */
std::string controlsTable( void )
{
   std::string out = "| Key | Command | What it does |\n|---|---|---|\n";
   // The loop header has no step because a row may use up ten entries. Both ways through the body
   // therefore have to add run to i, or the loop would never end.
   for ( int i = 0; keybind_info[i].name != NULL; ) {
      const KeybindInfo *k   = &keybind_info[i];
      int                run = numberedRun( i );
      KeybindType        type;
      unsigned int       mod;
      input_getKeybind( k->name, &type, &mod );
      // A run is judged by its first command alone: if that has no keyboard key, the whole run is
      // left out.
      if ( type != KEYBIND_KEYBOARD ) {
         i += run;
         continue;
      }
      std::string key = keyText( k->name ), name = k->display, desc = k->desc;
      if ( run > 1 ) {
         const KeybindInfo *last = &keybind_info[i + run - 1];
         // The last character of the last command's display name, so a run from 1 to 0 gives "0".
         // It ends the name cell and replaces each "1" in the description by "1 … 0".
         std::string        last_digit( 1, last->display[strlen( last->display ) - 1] );
         key += " … " + keyText( last->name );
         name += " … " + last_digit;
         desc = std::regex_replace( desc, std::regex( "1" ), "1 … " + last_digit );
      }
      out += "| " + key + " | " + mdCell( name ) + " | " + mdCell( desc ) + " |\n";
      i += run;
   }
   return out;
}

std::string readFile( const std::string &path )
{
   // A file that cannot be opened gives an empty string. The caller notices this when it fails to
   // find its marker in the text.
   std::ifstream     in( path );
   std::stringstream ss;
   ss << in.rdbuf();
   return ss.str();
}

} // namespace

TEST_F( Input, TheReadmeControlsAreTheDefaultBindings )
{
   input_setDefault( 1 );
   std::string readme = readFile( KELVARAN_SOURCE_DIR "/README.md" );
   const std::string begin = "<!-- controls table: made from the default bindings -->\n";
   const std::string end   = "<!-- end of controls table -->";
   size_t b = readme.find( begin ), e = readme.find( end );
   // Both markers have to be found before substr is used below, because a start of npos plus the
   // marker's length would cut the wrong text.
   ASSERT_NE( b, std::string::npos ) << "README.md has no controls table";
   ASSERT_NE( e, std::string::npos );
   std::string table = controlsTable();
   // The text is compared exactly, from just after the begin marker's line break up to the end
   // marker, line breaks included.
   EXPECT_EQ( readme.substr( b + begin.size(), e - b - begin.size() ), table )
      << "README.md's controls table should read:\n"
      << table;
   /* Every default binding is in it; a folded row "1 … 0" stands for keys
    * that really run through the digits. */
   for ( int i = 0; keybind_info[i].name != NULL; i++ ) {
      KeybindType  type;
      unsigned int mod;
      input_getKeybind( keybind_info[i].name, &type, &mod );
      if ( type != KEYBIND_KEYBOARD )
         continue;
      std::string key = keyText( keybind_info[i].name );
      EXPECT_NE( table.find( key ), std::string::npos ) << keybind_info[i].name;
      // For the first command of a run, each further member's key has to be the first key with its
      // last character replaced: k = 1 expects "2" and k = 9 expects "0". This holds the short
      // form "1 … 0" to keys that really follow the digits, modifiers included.
      int run = numberedRun( i );
      for ( int k = 1; k < run; k++ ) {
         std::string member = keyText( keybind_info[i + k].name ), digits = "1234567890";
         EXPECT_EQ( member, key.substr( 0, key.size() - 1 ) + digits[k] ) << keybind_info[i + k].name;
      }
      // Steps over the rest of the run; the loop's own i++ adds the last step.
      i += run - 1;
   }

   /* The afterburner: the README names the key of the set the pack's
    * afterburners go into (the preferred set N is the key "N + 1"). */
   std::smatch m;
   // Has to be a named string that outlives m, because the match results refer into it instead of
   // holding copies.
   std::string burner = readFile( KELVARAN_SOURCE_DIR "/dat/outfits/utility/surge_afterburner.xml" );
   ASSERT_TRUE( std::regex_search( burner, m, std::regex( "type=\"afterburner\" group=\"(\\d)\"" ) ) )
      << "the afterburner has no weapon set";
   // Sets count from 0 in the outfit's file and from 1 on the keys. Group 2 gives "weapset3", and
   // group 9 gives (9 + 1) % 10 = 0, so "weapset0", the tenth.
   int         set = std::stoi( m[1] );
   char        command[32];
   snprintf( command, sizeof( command ), "weapset%d", ( set + 1 ) % 10 );
   std::string key = keyText( command );
   EXPECT_NE( readme.find( "afterburner goes into weapon set " + std::to_string( set + 1 ) +
                           ": press " + key ),
              std::string::npos )
      << "README.md should tell that the afterburner is on key " << key;
}

TEST_F( Input, DisplayTexts )
{
   // "land" only carries the binding under test, and each row overwrites the one before. KMOD_QALL
   // and KMOD_QNONE both show the bare key. In the Alt row the literal is split before the "1",
   // because the digit would otherwise be read as part of the hexadecimal escape.
   struct {
      KeybindType  type;
      SDL_Keycode  key;
      unsigned int mod;
      const char  *text;
   } cases[] = {
      { KEYBIND_NULL, 0, KMOD_QALL, "Not bound" },
      { KEYBIND_KEYBOARD, 'j', KMOD_QCTRL, "Ctrl\xc2\xa0+\xc2\xa0J" },
      { KEYBIND_KEYBOARD, 'j', KMOD_QALL, "J" },
      { KEYBIND_KEYBOARD, 'j', KMOD_QNONE, "J" },
      { KEYBIND_KEYBOARD, SDLK_UP, KMOD_QALL, "Up" },
      { KEYBIND_KEYBOARD, '1', KMOD_QALT, "Alt\xc2\xa0+\xc2\xa0" "1" },
      { KEYBIND_JAXISPOS, 2, KMOD_QALL, "joy axis 2+" },
      { KEYBIND_JAXISNEG, 1, KMOD_QALL, "joy axis 1-" },
      { KEYBIND_JBUTTON, 5, KMOD_QALL, "joy button 5" },
      { KEYBIND_JHAT_LEFT, 0, KMOD_QALL, "joy hat 0 left" },
   };
   for ( const auto &c : cases ) {
      char buf[128];
      input_setKeybind( "land", c.type, c.key, c.mod );
      input_getKeybindDisplay( "land", buf, sizeof( buf ) );
      EXPECT_STREQ( buf, c.text );
   }
}

TEST( InputWords, TypesModsAndModifierState )
{
   // Walks the enum by number, so the types from KEYBIND_NULL to KEYBIND_JHAT_RIGHT have to stay
   // consecutive. Every name must lead back to its own type.
   for ( int t = KEYBIND_NULL; t <= KEYBIND_JHAT_RIGHT; t++ )
      EXPECT_EQ( input_keybindTypeFromName(
                    input_keybindTypeName( (KeybindType)t ) ),
                 t );
   EXPECT_EQ( input_keybindTypeFromName( "mouse" ), -1 );
   EXPECT_EQ( input_keybindTypeName( (KeybindType)9 ), nullptr );
   // No name at all counts as no modifier (0), while a name that is not known gives -1, so callers
   // can tell a missing word from a wrong one.
   EXPECT_EQ( input_modFromName( NULL ), 0 );
   EXPECT_EQ( input_modFromName( "any" ), 0xffff );
   EXPECT_EQ( input_modFromName( "hyper" ), -1 );
   // The two functions fall back differently for a value that is no single modifier: input_modName
   // gives "none" and input_modToText "unknown".
   EXPECT_STREQ( input_modName( 3 ), "none" );
   EXPECT_STREQ( input_modToText( 3 ), "unknown" );
   EXPECT_STREQ( input_modToText( KMOD_QALL ), "Any" );
   // Left and right keys fold into one modifier, and the Num and Caps locks are dropped. If the
   // locks counted, a binding that needs exact modifiers would stop working while one of them is
   // on.
   EXPECT_EQ( input_translateMod( (SDL_Keymod)( KMOD_RSHIFT | KMOD_LCTRL |
                                                KMOD_NUM | KMOD_CAPS ) ),
              KMOD_QSHIFT | KMOD_QCTRL );
   EXPECT_EQ( input_translateMod( (SDL_Keymod)( KMOD_RALT | KMOD_LGUI ) ),
              KMOD_QALT | KMOD_QMETA );
}

TEST( InputMouse, LastReleaseRestartsTheHideTimer )
{
   // Two holders keep the cursor shown. The first release brings the count to 1 and leaves the
   // timer at 0; the second brings it to 0 and starts the three seconds.
   input_mouseCounter = 2;
   input_mouseTimer   = 0.;
   input_mouseHide();
   EXPECT_EQ( input_mouseTimer, 0. );
   input_mouseHide();
   EXPECT_EQ( input_mouseCounter, 0 );
   EXPECT_EQ( input_mouseTimer, 3. );
}

/* Key repeat, the double tap and double clicks go by the frame's clock
 * unless a tick source of their own is given. */
TEST( InputClock, TicksAreTheFrameClocksByDefault )
{
   testutil_setFrameClock( 777 );
   input_setTicks( NULL );
   // Read before the clock is put back on the next line, since after that the fixed 777 is gone.
   Uint32 now = input_now();
   qorv_setClock( NULL );
   EXPECT_EQ( now, 777u );
}

namespace {

/* The dispatcher with a player's ship in a hand-made pilot stack. */
class InputDispatch : public PilotStackTest {
protected:
   void SetUp() override
   {
      PilotStackTest::SetUp();
      input_init();
      // The whole configuration is copied here and written back in TearDown, so tests may change
      // any setting without undoing it.
      saved = conf;
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      player.speed = 1.;
      // The player's ship sits at the origin, so positions given to other pilots are also their
      // offsets from it.
      me           = addPilot( PLAYER_ID, 0, 0., 0. );
      input_setTicks( fakeTicks );
   }
   void TearDown() override
   {
      // The fake source is taken out again, so later tests do not read a clock that stands still.
      input_setTicks( NULL );
      conf         = saved;
      toolkit_open = 0;
      // -1 means that no key is being repeated. A key left armed would carry over into the next
      // test.
      repeat_key   = -1;
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      input_exit();
      PilotStackTest::TearDown();
   }
   // input_setTicks takes a plain function, which has no fixture object to look at. That is why
   // ticks is static as well.
   static Uint32 fakeTicks( void ) { return ticks; }
   // A misspelt name gives -1, which is no index of the table, so the names passed here have to
   // exist.
   static int    key( const char *name )
   {
      for ( int i = 0; keybind_info[i].name != NULL; i++ )
         if ( strcmp( keybind_info[i].name, name ) == 0 )
            return i;
      return -1;
   }
   // Shared by the whole fixture family, and it keeps its value from test to test. Tests that
   // depend on time set it or move it forward first.
   static inline Uint32 ticks = 1000;
   PlayerConf           saved;
   Pilot               *me = nullptr;
};

} // namespace

TEST_F( InputDispatch, HeldControlsFollowPressAndReleaseNotRepeats )
{
   const struct {
      const char *cmd;
      int         flag;
      double     *amount;
   } cases[] = {
      { "accel", PLAYER_ACCEL, &player_acc },
      { "left", PLAYER_TURN_LEFT, &player_left },
      { "right", PLAYER_TURN_RIGHT, &player_right },
      { "reverse", PLAYER_REVERSE, nullptr },
      { "face", PLAYER_FACE, nullptr },
      { "primary", PLAYER_PRIMARY, nullptr },
      { "secondary", PLAYER_SECONDARY, nullptr },
   };
   for ( const auto &c : cases ) {
      int k = key( c.cmd );
      // The arguments are the command's index, the value (positive for a press, negative for a
      // release) and whether it is a repeat. The order of the four calls matters: the repeats come
      // while the opposite state holds, so a wrong reaction would show.
      input_key( k, 1., 1 ); /* A repeat alone holds nothing. */
      EXPECT_FALSE( player_isFlag( c.flag ) ) << c.cmd;
      input_key( k, 1., 0 );
      EXPECT_TRUE( player_isFlag( c.flag ) ) << c.cmd;
      if ( c.amount != nullptr )
         EXPECT_EQ( *c.amount, 1. ) << c.cmd;
      input_key( k, -1., 1 ); /* A repeated release changes nothing either. */
      EXPECT_TRUE( player_isFlag( c.flag ) ) << c.cmd;
      input_key( k, -1., 0 );
      EXPECT_FALSE( player_isFlag( c.flag ) ) << c.cmd;
      if ( c.amount != nullptr )
         EXPECT_EQ( *c.amount, 0. ) << c.cmd;
   }
}

TEST_F( InputDispatch, ReverseReleaseKeepsThrustWhileAccelerating )
{
   input_key( key( "accel" ), 1., 0 );
   input_key( key( "reverse" ), 1., 0 );
   input_key( key( "reverse" ), -1., 0 );
   EXPECT_EQ( player_acc, 1. );
   input_key( key( "accel" ), -1., 0 );
   // Thrust is set by hand while accelerate is not held. Releasing reverse then clears it to 0,
   // whereas above, with accelerate still down, it stayed at 1.
   player_acc = 0.7;
   input_key( key( "reverse" ), 1., 0 );
   input_key( key( "reverse" ), -1., 0 );
   EXPECT_EQ( player_acc, 0. );
}

TEST_F( InputDispatch, GatesOfFireAndTargetCommands )
{
   Pilot *other = addPilot( 2, 3, 100., 0. );
   (void)other;
   const struct {
      const char *what;
      int         dead, jumping, window;
      const char *cmd;
      int         flag;         /* Held flag expected, or -1. */
      unsigned    target;       /* Target expected after the press, or 0. */
   } cases[] = {
      { "primary on a dead ship", 1, 0, 0, "primary", 0, 0 },
      { "primary while jumping", 0, 1, 0, "primary", 1, 0 },
      { "secondary while jumping", 0, 1, 0, "secondary", 0, 0 },
      { "target with a window open", 0, 0, 1, "target_nearest", -1, PLAYER_ID },
      { "target on a dead ship", 1, 0, 0, "target_nearest", -1, PLAYER_ID },
      { "target in flight", 0, 0, 0, "target_nearest", -1, 2 },
   };
   for ( const auto &c : cases ) {
      // The press below gets no release, so without this a fire flag set by one row would still be
      // there in the next.
      memset( player.flags, 0, sizeof( player.flags ) );
      // A ship that targets itself counts as having no target. The refused rows expect PLAYER_ID
      // to be still there afterwards.
      pilot_setTarget( me, PLAYER_ID );
      if ( c.dead )
         pilot_setFlag( me, PILOT_DEAD );
      else
         pilot_rmFlag( me, PILOT_DEAD );
      if ( c.jumping )
         pilot_setFlag( me, PILOT_HYPERSPACE );
      else
         pilot_rmFlag( me, PILOT_HYPERSPACE );
      toolkit_open = c.window;
      input_key( key( c.cmd ), 1., 0 );
      // Both fire flags are compared with the row's 0 or 1. The rows show that jumping blocks the
      // secondary weapons but not the primary ones, and that a dead ship blocks the primary.
      if ( c.flag >= 0 )
         EXPECT_EQ( player_isFlag( strcmp( c.cmd, "primary" ) == 0 ? PLAYER_PRIMARY
                                                                   : PLAYER_SECONDARY ),
                    c.flag )
            << c.what;
      if ( c.target != 0 )
         EXPECT_EQ( me->target, c.target ) << c.what;
   }
}

TEST_F( InputDispatch, TargetKeyRepeatCyclesButTargetingIgnoresReleases )
{
   addPilot( 2, 3, 100., 0. );
   addPilot( 3, 3, 200., 0. );
   int k = key( "target_next" );
   input_key( k, 1., 0 );
   // The targets come in the order 2, then 3. The release must not move on from 3, or letting go
   // of the key would always overshoot by one.
   EXPECT_EQ( me->target, 2u );
   input_key( k, 1., 1 ); /* A held key keeps cycling. */
   EXPECT_EQ( me->target, 3u );
   input_key( k, -1., 0 );
   EXPECT_EQ( me->target, 3u );
}

TEST_F( InputDispatch, RepeatIsArmedByFreshPressesAndDisarmedByAnyRelease )
{
   // The 7 is just some armed index, there so that disarming can be seen. With a delay of 0 the
   // repeat state is left alone altogether: a release keeps the 7, and a press does not arm.
   const struct {
      int    delay;
      double value;
      int    repeat;
      int    before, after;
   } cases[] = {
      { 300, 1., 0, -1, -2 },   /* -2: the key pressed. */
      { 300, 1., 1, -1, -1 },   /* A repeat does not arm. */
      { 300, -1., 0, 7, -1 },   /* Any release disarms. */
      { 0, 1., 0, -1, -1 },     /* No repeat configured. */
      { 0, -1., 0, 7, 7 },
   };
   int k = key( "target_clear" );
   for ( const auto &c : cases ) {
      conf.repeat_delay = c.delay;
      repeat_key        = c.before;
      ticks             = 5000;
      input_key( k, c.value, c.repeat );
      EXPECT_EQ( repeat_key, c.after == -2 ? k : c.after ) << c.delay << " " << c.value;
      if ( c.after == -2 ) {
         // The delay counts from the tick of the press, and the counter of repeats already made
         // starts over at 0.
         EXPECT_EQ( repeat_keyTimer, 5000u );
         EXPECT_EQ( repeat_keyCounter, 0u );
      }
   }
}

TEST_F( InputDispatch, AccelPressesRememberTheirTick )
{
   conf.doubletap_afterburn = 1;
   // The gaps are 200 ms, inside the double-tap time, and 800 ms, outside it. The press is
   // remembered in both cases, so it can be the first half of the next pair.
   const Uint32 presses[]   = { 1000, 1200, 2000 };
   for ( Uint32 t : presses ) {
      ticks = t;
      input_key( key( "accel" ), 1., 0 );
      EXPECT_EQ( input_accelLast, t );
      input_key( key( "accel" ), -1., 0 );
   }
}

TEST_F( InputDispatch, SpeedKeyCyclesOneTwoFour )
{
   // SetUp leaves the speed at 1. The row runs through the wrap from 4 back to 1 and one step
   // beyond it.
   const double expect[] = { 2., 4., 1., 2. };
   for ( double e : expect ) {
      input_key( key( "speed" ), 1., 0 );
      EXPECT_EQ( player.speed, e );
   }
   // The speed is 2 at this point, so an ordinary press would give 4. With the cinematic flag set
   // it stays at 2.
   player_setFlag( PLAYER_CINEMATICS_2X );
   input_key( key( "speed" ), 1., 0 );
   EXPECT_EQ( player.speed, 2. );
}

TEST_F( InputDispatch, JoystickAxesHatsAndButtonsBecomeCommands )
{
   input_setKeybind( "accel", KEYBIND_JAXISPOS, 1, KMOD_QNONE );
   input_setKeybind( "left", KEYBIND_JHAT_LEFT, 0, KMOD_QNONE );
   input_setKeybind( "right", KEYBIND_JHAT_RIGHT, 0, KMOD_QNONE );
   input_setKeybind( "primary", KEYBIND_JBUTTON, 3, KMOD_QNONE );
   // Double tap is switched on so that the run of axis events below could light the afterburner if
   // they counted as taps of the accelerate key.
   conf.doubletap_afterburn = 1;

   /* An axis sets the thrust to its magnitude; the other half and the centre do not press. */
   const struct {
      int    value;
      // 16384 of 32767 is about half thrust. At -20000 the thrust stays at the 1 of the row
      // before, because the binding covers the positive half only; the centre brings it to 0.
      double acc;
   } axis[] = { { 16384, 16384. / 32767. }, { 32767, 1. }, { -20000, 1. }, { 0, 0. } };
   for ( const auto &a : axis ) {
      input_joyAxis( 1, a.value );
      EXPECT_DOUBLE_EQ( player_acc, a.acc ) << a.value;
      EXPECT_FALSE( pilot_isFlag( me, PILOT_AFTERBURNER ) );
   }

   /* Each hat event presses the held directions and releases the rest. */
   input_joyHat( 0, SDL_HAT_LEFT );
   EXPECT_TRUE( player_isFlag( PLAYER_TURN_LEFT ) );
   EXPECT_FALSE( player_isFlag( PLAYER_TURN_RIGHT ) );
   // A diagonal reports two directions in one value, so directions have to be tested as bits and
   // not by equality.
   input_joyHat( 0, SDL_HAT_RIGHT | SDL_HAT_UP );
   EXPECT_FALSE( player_isFlag( PLAYER_TURN_LEFT ) );
   EXPECT_TRUE( player_isFlag( PLAYER_TURN_RIGHT ) );
   /* A disabled binding still gets its release. */
   input_keybinds[key( "right" )].disabled = 1;
   // The release goes through although the binding is disabled, or the ship would go on turning.
   // The next press is refused.
   input_joyHat( 0, SDL_HAT_CENTERED );
   EXPECT_FALSE( player_isFlag( PLAYER_TURN_RIGHT ) );
   input_joyHat( 0, SDL_HAT_RIGHT );
   EXPECT_FALSE( player_isFlag( PLAYER_TURN_RIGHT ) );

   input_joyButton( 3, 1 );
   EXPECT_TRUE( player_isFlag( PLAYER_PRIMARY ) );
   // Button 2 is not bound to the primary weapon, so its release must not stop the fire that
   // button 3 holds.
   input_joyButton( 2, 0 );
   EXPECT_TRUE( player_isFlag( PLAYER_PRIMARY ) );
   input_joyButton( 3, 0 );
   EXPECT_FALSE( player_isFlag( PLAYER_PRIMARY ) );
}

namespace {

/* Picking in a system with a planet at (2000, 0), a jump point at
 * (0, -3000) and a disabled ship at (300, 0); the player sits at the origin. */
class InputPick : public InputDispatch {
protected:
   StarSystem sys = {}, other = {};
   Planet     pnt = {};
   Pilot     *wreck = nullptr;

   void SetUp() override
   {
      InputDispatch::SetUp();
      // The range modifier is a factor, so 1 leaves detection ranges as they are; a zeroed system
      // would have 0 here.
      sys.rdr_range_mod = 1.;
      sys.planets       = array_create( Planet * );
      sys.jumps         = array_create( JumpPoint );
      sys.asteroids     = array_create( AsteroidField );
      pnt.name          = (char *)"Gaia";
      pnt.pos.x         = 2000.;
      pnt.radius        = 100.;
      pnt.real          = 1;
      pnt.flags         = PLANET_KNOWN;
      array_push_back( &sys.planets, &pnt );
      JumpPoint jp = {};
      jp.target    = &other;
      jp.pos.y     = -3000.;
      jp.radius    = 150.;
      jp.flags     = JP_KNOWN;
      array_push_back( &sys.jumps, jp );
      // Points at a fixture member, so TearDown clears it again before the fixture goes away.
      cur_system         = &sys;
      me->nav_planet     = -1;
      me->nav_hyperspace = -1;
      me->speed = me->thrust = 100.;
      me->turn               = 1.;
      me->stats.time_mod     = 1.;
      hull.time_mod          = 1.;
      wreck                  = addPilot( 2, 0, 300., 0. );
      // A disabled ship can be boarded, which is what the double-click test needs.
      pilot_setFlag( wreck, PILOT_DISABLED );
      conf.mouse_doubleclick = 0.5;
      conf.rightclick_follow = 0;
   }
   void TearDown() override
   {
      // Ended while the ship and the system still exist, because the autopilot's target lies among
      // them.
      player_autonavEnd();
      // The fields are copied into the array with their pointer to the asteroids, so those blocks
      // are freed here, before the array that holds the pointers.
      for ( int i = 0; i < array_size( sys.asteroids ); i++ )
         free( sys.asteroids[i].asteroids );
      array_free( sys.asteroids );
      array_free( sys.planets );
      array_free( sys.jumps );
      cur_system = NULL;
      InputDispatch::TearDown();
   }
   /* A left click at a world position with the camera at that zoom. */
   int clickAt( double x, double y, double cam_zoom, int button = SDL_BUTTON_LEFT )
   {
      // World units for one pixel, the inverse of the camera's zoom. The pick radii of 10 and 15
      // pixels become 20 and 30 units at zoom 0.5, and 5 and 7.5 at zoom 2, so a ship stays
      // equally easy to hit on screen.
      double z = 1. / cam_zoom;
      return input_clickPos( button, x, y, z, 10. * z, 15. * z );
   }
};

} // namespace

TEST_F( InputPick, PickRadiiFollowTheCameraZoom )
{
   // The ship is at x = 300 and the planet at x = 2000, so 319 is 19 units off and inside the
   // radius of 20, while 321 is outside. At zoom 2 the planet's radius is 1.5 × 0.5 × 100 = 75, so
   // 2080 misses and 2070 hits.
   const struct {
      double cam_zoom, x, y;
      unsigned int target;
      int          planet;
   } cases[] = {
      { 0.5, 319., 0., 2, -1 },   /* Zoomed out the pilot radius is 20 units. */
      { 0.5, 321., 0., 1, -1 },
      { 2., 304.9, 0., 2, -1 },   /* Zoomed in it is 5. */
      { 2., 305.1, 0., 1, -1 },
      { 0.5, 2290., 0., 1, 0 },   /* A planet of radius 100 picks within 1.5 × 2 × 100. */
      { 2., 2080., 0., 1, -1 },   /* ... and within 75 zoomed in. */
      { 2., 2070., 0., 1, 0 },
   };
   for ( const auto &c : cases ) {
      me->target     = PLAYER_ID;
      me->nav_planet = -1;
      // Ten seconds pass between the rows, so no click forms a double click with the one before.
      ticks += 10000;
      clickAt( c.x, c.y, c.cam_zoom );
      EXPECT_EQ( me->target, c.target ) << c.cam_zoom << " at " << c.x;
      EXPECT_EQ( me->nav_planet, c.planet ) << c.cam_zoom << " at " << c.x;
   }
}

TEST_F( InputPick, SecondClickOnTheTargetWithinTheDoubleClickTimeBoards )
{
   const struct {
      double doubleclick;
      Uint32 gap;
      int    boards;
   } cases[] = { { 0.5, 300, 1 }, { 0.5, 700, 0 }, { 0., 5000, 1 } };
   // The setting is in seconds and the gap in milliseconds: 0.5 s takes 300 and refuses 700. A
   // setting of 0 means no limit, so the second click counts even after 5000 ms.
   for ( const auto &c : cases ) {
      conf.mouse_doubleclick = c.doubleclick;
      me->target             = PLAYER_ID;
      ticks += 10000;
      clickAt( 300., 0., 1. );
      EXPECT_EQ( me->target, 2u );
      EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
      ticks += c.gap;
      clickAt( 300., 0., 1. );
      /* The wreck is out of reach, so boarding it means flying there first. */
      EXPECT_EQ( player_isFlag( PLAYER_AUTONAV ), c.boards ) << c.doubleclick << " " << c.gap;
      EXPECT_EQ( me->target, 2u );
      if ( c.boards )
         EXPECT_EQ( (int)player.autonav, AUTONAV_PLT_BOARD );
      // Without this the next row would begin with the autopilot on, and its check after the first
      // click would fail.
      player_autonavEnd();
   }
}

TEST_F( InputPick, RightClickFliesOnlyFarAwayAndIsAlwaysTaken )
{
   me->target = 2;
   // The return value says whether the click was used. At 1000 units nothing happens, yet it is 1,
   // so a right click is not passed on; the old target stays as well.
   EXPECT_EQ( clickAt( 0., 1000., 1., SDL_BUTTON_RIGHT ), 1 );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_EQ( me->target, 2u );
   EXPECT_EQ( clickAt( 0., 2000., 1., SDL_BUTTON_RIGHT ), 1 );
   EXPECT_TRUE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_EQ( (int)player.autonav, AUTONAV_POS_APPROACH );
   EXPECT_DOUBLE_EQ( player.autonav_pos.y, 2000. );
   player_autonavEnd();

   /* On a jump point: it becomes the target and the ship flies to the click. */
   EXPECT_EQ( clickAt( 0., -2950., 1., SDL_BUTTON_RIGHT ), 1 );
   // The click is 50 units from the jump point, inside its radius of 150. The 0 is the jump's
   // index in the system, not a truth value.
   EXPECT_EQ( me->nav_hyperspace, 0 );
   EXPECT_EQ( (int)player.autonav, AUTONAV_POS_APPROACH );
   player_autonavEnd();

   /* On a planet: an approach without landing. */
   EXPECT_EQ( clickAt( 2000., 0., 1., SDL_BUTTON_RIGHT ), 1 );
   EXPECT_EQ( me->nav_planet, 0 );
   EXPECT_EQ( (int)player.autonav, AUTONAV_PNT_APPROACH );
   // This flag is what sets the plain approach apart from one that goes on to land.
   EXPECT_TRUE( player_isFlag( PLAYER_BASICAPPROACH ) );
}

TEST_F( InputPick, AsteroidsBeyondDetectionCannotBePicked )
{
   AsteroidField f = {};
   f.nb            = 2;
   f.asteroids     = (Asteroid *)calloc( 2, sizeof( Asteroid ) );
   f.asteroids[0].pos.y = 800.;
   f.asteroids[1].pos.y = 1500.;
   f.asteroids[1].id    = 1;
   // -1 stands for no type, so the asteroids need no type data in this test.
   f.asteroids[0].type = f.asteroids[1].type = -1;
   array_push_back( &sys.asteroids, f );
   me->nav_anchor = me->nav_asteroid = -1;
   // The click is exactly on the far asteroid, so only its distance can make it miss. A left click
   // that finds nothing gives 0, unlike a right click.
   EXPECT_EQ( clickAt( 0., 1500., 1. ), 0 );
   EXPECT_EQ( me->nav_asteroid, -1 );
   EXPECT_EQ( clickAt( 0., 800., 1. ), 1 );
   EXPECT_EQ( me->nav_anchor, 0 );
   EXPECT_EQ( me->nav_asteroid, 0 );
}

/* Without any controller the configured one cannot open: both warnings name the index. */
TEST( InputJoystick, MissingControllerWarnsAndFails )
{
   ASSERT_EQ( SDL_InitSubSystem( SDL_INIT_JOYSTICK ), 0 );
   // With a real controller plugged in, falling back to index 0 would succeed, and the failure
   // could not be tested.
   if ( SDL_NumJoysticks() > 0 )
      GTEST_SKIP() << "a controller is connected";
   LogCapture log;
   // Index 5 does not exist, so index 0 is tried, which is missing too. One call therefore gives
   // both warnings and ends with -1.
   EXPECT_EQ( joystick_use( 5 ), -1 );
   EXPECT_NE( log.err().find( "[joystick_use] Joystick of index number 5 does not exist, "
                              "switching to default 0" ),
              std::string::npos );
   EXPECT_NE( log.err().find( "Error opening joystick 0" ), std::string::npos );
   joystick_exit();
   SDL_QuitSubSystem( SDL_INIT_JOYSTICK );
}

/* A click at the left edge of a 1280 × 720 screen looks along the ship's
 * left: the ship off screen 2° from that direction is picked, unless a
 * planet lies closer to the direction (1° as seen from the click). */
TEST_F( InputPick, EdgeClickPicksByDirection )
{
   gl_screen.logical_w = 1280;
   gl_screen.logical_h = 720;
   gl_view_w           = 1280;
   gl_view_h           = 720;
   // Both detection ranges are well beyond the 3000 units between the ships, so detection does not
   // decide the pick.
   me->rdr_range       = 10000.;
   wreck->rdr_range    = 10000.;
   // The direction is 180° less 2°: about x = -2998 and y = 105, far outside the half width of
   // 640.
   wreck->solid->pos.x = -3000. * cos( 2. * M_PI / 180. );
   wreck->solid->pos.y = 3000. * sin( 2. * M_PI / 180. );
   pilot_rmFlag( wreck, PILOT_DISABLED );
   pnt.pos.x = 5000.; /* Far behind the ship: no rival for the direction. */

   input_clickSpace( SDL_BUTTON_LEFT, 10., 360. );
   EXPECT_EQ( me->target, 2u );
   EXPECT_EQ( me->nav_planet, -1 );

   /* A planet 1° off as seen from the click's place wins over the ship. */
   me->target = PLAYER_ID;
   // With the screen's middle at the origin, pixel 10 is at world x = 10 - 640 = -630. Seen from
   // there the ship is about 2.5° off, since 105 / 2368 is 0.044 rad, and the planet 1° off, so
   // the planet is closer to the direction although it is farther away.
   double rx  = 10. - 640.;
   pnt.pos.x  = rx - 4000. * cos( M_PI / 180. );
   pnt.pos.y  = -4000. * sin( M_PI / 180. );
   input_clickSpace( SDL_BUTTON_LEFT, 10., 360. );
   EXPECT_EQ( me->target, (unsigned int)PLAYER_ID );
   EXPECT_EQ( me->nav_planet, 0 );

   /* A ship on screen is not picked by direction. */
   me->nav_planet      = -1;
   pnt.pos.x           = 5000.;
   pnt.pos.y           = 0.;
   // 300 units left of the middle is inside the half width of 640, so the ship is on screen. It is
   // also far from the click itself, which leaves nothing to pick.
   wreck->solid->pos.x = -300.;
   wreck->solid->pos.y = 10.;
   input_clickSpace( SDL_BUTTON_LEFT, 10., 360. );
   EXPECT_EQ( me->target, (unsigned int)PLAYER_ID );
   // The screen size is global, so it goes back to the zeros that other tests start with.
   gl_screen.logical_w = gl_screen.logical_h = 0;
   gl_view_w = gl_view_h = 0;
}

namespace {

/* A key event as SDL reports it. */
SDL_Event keyEvent( SDL_Keycode key, int down, Uint16 mod = KMOD_NONE, int repeat = 0 )
{
   // Starts from a zeroed event, so fields that are not set here are 0 and not random.
   SDL_Event e        = {};
   e.type             = down ? SDL_KEYDOWN : SDL_KEYUP;
   e.key.keysym.sym   = key;
   e.key.keysym.mod   = mod;
   e.key.repeat       = (Uint8)repeat;
   return e;
}

// Takes the event by value, so a temporary from keyEvent can be passed although input_handle wants
// a pointer.
void send( SDL_Event e )
{
   input_handle( &e );
}

} // namespace

/* A press needs its exact modifiers and an enabled binding; a release frees
 * the control whatever the modifiers are by then and however scripts have
 * switched the binding. */
TEST_F( InputDispatch, KeyReleasesReachEveryBindingOfTheKey )
{
   input_setKeybind( "face", KEYBIND_KEYBOARD, SDLK_k, KMOD_QCTRL );
   send( keyEvent( SDLK_k, 1 ) );
   EXPECT_FALSE( player_isFlag( PLAYER_FACE ) ) << "Ctrl binding pressed without Ctrl";
   send( keyEvent( SDLK_k, 1, KMOD_LCTRL ) );
   EXPECT_TRUE( player_isFlag( PLAYER_FACE ) );
   send( keyEvent( SDLK_k, 0 ) ); /* Ctrl was let go first. */
   EXPECT_FALSE( player_isFlag( PLAYER_FACE ) );

   // The right Ctrl key satisfies the same binding that the left one did above.
   send( keyEvent( SDLK_k, 1, KMOD_RCTRL ) );
   input_keybinds[key( "face" )].disabled = 1;
   send( keyEvent( SDLK_k, 0, KMOD_RCTRL ) );
   EXPECT_FALSE( player_isFlag( PLAYER_FACE ) ) << "a disabled binding kept its control held";
   send( keyEvent( SDLK_k, 1, KMOD_RCTRL ) );
   EXPECT_FALSE( player_isFlag( PLAYER_FACE ) ) << "a disabled binding took a press";
}

/* The system's own key repeat is ignored: the game repeats held keys itself. */
TEST_F( InputDispatch, SystemKeyRepeatsAreIgnored )
{
   // Layout 1 puts "target_next" on the T key, which the events below send.
   input_setDefault( 1 );
   addPilot( 2, 3, 100., 0. );
   addPilot( 3, 3, 200., 0. );
   conf.repeat_delay = 300;
   send( keyEvent( SDLK_t, 1 ) );
   EXPECT_EQ( me->target, 2u );
   EXPECT_EQ( repeat_key, key( "target_next" ) );
   // These carry SDL's own repeat mark and are dropped before dispatch. The game's repeats are
   // different: they call input_key with its repeat argument set, and those do cycle the target.
   send( keyEvent( SDLK_t, 1, KMOD_NONE, 1 ) );
   send( keyEvent( SDLK_t, 1, KMOD_NONE, 1 ) );
   EXPECT_EQ( me->target, 2u );
   EXPECT_EQ( repeat_key, key( "target_next" ) ) << "a system repeat re-armed or disarmed";
}

TEST_F( InputDispatch, RadarZoomKeysStepTheRangeWithWindowsClosed )
{
   // A step is 10 and the range stays within 10 and 300: zooming in from 15 gives 10 and not 5,
   // and zooming out at 300 changes nothing. The last row has a window open, which blocks the
   // step.
   const struct {
      const char *cmd;
      double      before, after;
      int         window;
   } cases[] = {
      { "mapzoomin", 100., 90., 0 },   { "mapzoomout", 100., 110., 0 },
      { "mapzoomin", 15., 10., 0 },    { "mapzoomout", 300., 300., 0 },
      { "mapzoomin", 100., 100., 1 },
   };
   for ( const auto &c : cases ) {
      gui_radar.res = c.before;
      toolkit_open  = c.window;
      input_key( key( c.cmd ), 1., 0 );
      EXPECT_EQ( gui_radar.res, c.after ) << c.cmd << " from " << c.before;
      input_key( key( c.cmd ), -1., 0 );
      EXPECT_EQ( gui_radar.res, c.after ) << "a release zoomed";
   }
}

/* Active cooldown by key: at once when stopped, after braking when moving. */
TEST_F( InputDispatch, AutobrakeCoolsAtRestAndBrakesFirstWhenMoving )
{
   // A speed of 3 still counts as standing and cools at once, while 30 has to brake first.
   const struct {
      double speed;
      int    window, cooling, braking;
   } cases[] = {
      { 3., 0, 1, 0 },
      { 30., 0, 0, 1 },
      { 3., 1, 1, 0 }, /* Also with a window open. */
   };
   for ( const auto &c : cases ) {
      for ( int f : { PILOT_COOLDOWN, PILOT_COOLDOWN_BRAKE, PILOT_BRAKING } )
         pilot_rmFlag( me, f );
      me->solid->vel.x   = c.speed;
      // Speed is kept both as components and as a length, and nothing in the test recomputes one
      // from the other, so both are written.
      me->solid->vel.mod = c.speed;
      toolkit_open       = c.window;
      input_key( key( "autobrake" ), 1., 0 );
      EXPECT_EQ( pilot_isFlag( me, PILOT_COOLDOWN ) != 0, c.cooling ) << c.speed;
      EXPECT_EQ( pilot_isFlag( me, PILOT_BRAKING ) != 0, c.braking ) << c.speed;
      // Marks that this braking is to end in a cooldown, which plain braking would not do.
      EXPECT_EQ( pilot_isFlag( me, PILOT_COOLDOWN_BRAKE ) != 0, c.braking ) << c.speed;
      input_key( key( "autobrake" ), -1., 0 );
   }
   /* Already cooling: a second press changes nothing. */
   double timer = me->ctimer = 42.;
   // The last row left the ship cooling. Starting a cooldown would set the timer anew, so the 42
   // still being there shows that both the repeat and the fresh press were ignored.
   input_key( key( "autobrake" ), 1., 1 );
   input_key( key( "autobrake" ), 1., 0 );
   EXPECT_EQ( me->ctimer, timer );
}

/* Wheel zoom moves the camera's zoom target by a tenth, within the limits. */
TEST_F( InputDispatch, WheelStepsTheZoomTargetWithinTheLimits )
{
   conf.zoom_far  = 0.5;
   conf.zoom_near = 1.;
   // A step multiplies the target by 1.1 or 0.9. From 0.95 that gives 1.045, held to 1, and from
   // 0.52 it gives 0.468, held to 0.5. A wheel event with y = 0, as sideways scrolling sends,
   // changes nothing.
   const struct {
      double from;
      int    y;
      double to;
   } cases[] = { { 0.95, 1, 1. }, { 0.52, -1, 0.5 }, { 0.8, 1, 0.88 }, { 0.8, -1, 0.72 },
                 { 0.8, 0, 0.8 } };
   for ( const auto &c : cases ) {
      cam_setZoomTarget( c.from );
      SDL_Event e = {};
      e.type      = SDL_MOUSEWHEEL;
      e.wheel.y   = c.y;
      input_handle( &e );
      EXPECT_NEAR( cam_getZoomTarget(), c.to, 1e-9 ) << c.from << " by " << c.y;
   }
}

/* Any motion or click shows the cursor for three seconds; the wheel does not. */
TEST_F( InputDispatch, MouseActivityRestartsTheCursorTimer )
{
   const Uint32 types[] = { SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP };
   for ( Uint32 t : types ) {
      // Set below zero before each event, so a timer of 3 can only come from the event just
      // handled.
      input_mouseTimer = -1.;
      SDL_Event e      = {};
      e.type           = t;
      e.button.button  = SDL_BUTTON_MIDDLE;
      input_handle( &e );
      EXPECT_EQ( input_mouseTimer, 3. ) << t;
   }
   input_mouseTimer = -1.;
   SDL_Event e      = {};
   e.type           = SDL_MOUSEWHEEL;
   input_handle( &e );
   EXPECT_EQ( input_mouseTimer, -1. );
}

/* In mouse flight the middle button is the accelerate key, double tap included. */
TEST_F( InputDispatch, MouseFlightThrustIsTheAccelerateKey )
{
   // The flag is what gives the middle button its thrust; it is cleared at the end of the test.
   player_setFlag( PLAYER_MFLY );
   SDL_Event e     = {};
   e.type          = SDL_MOUSEBUTTONDOWN;
   e.button.button = SDL_BUTTON_MIDDLE;
   ticks           = 7000;
   input_handle( &e );
   EXPECT_TRUE( player_isFlag( PLAYER_ACCEL ) );
   EXPECT_EQ( player_acc, 1. );
   // The press is stored as the accelerate key's last press, so it can start or complete a double
   // tap.
   EXPECT_EQ( input_accelLast, 7000u ) << "the double tap never sees a mouse press";
   e.type = SDL_MOUSEBUTTONUP;
   input_handle( &e );
   EXPECT_FALSE( player_isFlag( PLAYER_ACCEL ) );
   EXPECT_EQ( player_acc, 0. );
   player_rmFlag( PLAYER_MFLY );
}

/* Two middle-button presses in mouse flight within 250 ms light the
 * afterburner, as a double tap of the accelerate key does; 300 ms do not. */
TEST_F( InputDispatch, MouseFlightDoubleTapLightsTheAfterburner )
{
   Outfit afb            = {};
   afb.type              = OUTFIT_TYPE_AFTERBURNER;
   afb.u.afb.heat_base   = 1000.;
   afb.u.afb.heat_cap    = 100.;
   PilotOutfitSlot slot  = {};
   slot.outfit           = &afb;
   slot.heat_T           = 250.;
   // Points at a local slot, so it is set back to NULL before the test returns and the slot is
   // gone.
   me->afterburner       = &slot;
   conf.doubletap_afterburn = 1;
   player_setFlag( PLAYER_MFLY );
   const struct {
      Uint32 gap;
      int    lit;
   } cases[] = { { 200, 1 }, { 300, 0 } };
   for ( const auto &c : cases ) {
      SDL_Event e     = {};
      e.button.button = SDL_BUTTON_MIDDLE;
      // Press and release at 10000, then a second press after the gap. The second one is not
      // released inside the loop, because the afterburner is checked while the button is still
      // down.
      for ( Uint32 t : { 10000u, 10000u + c.gap } ) {
         ticks  = t;
         e.type = SDL_MOUSEBUTTONDOWN;
         input_handle( &e );
         if ( t == 10000u ) {
            e.type = SDL_MOUSEBUTTONUP;
            input_handle( &e );
         }
      }
      EXPECT_EQ( pilot_isFlag( me, PILOT_AFTERBURNER ) != 0, c.lit ) << c.gap << " ms";
      e.type = SDL_MOUSEBUTTONUP;
      input_handle( &e );
      EXPECT_FALSE( pilot_isFlag( me, PILOT_AFTERBURNER ) ) << "still burning after release";
      // Forgets the last press, so the next row's press at 10000 is a first tap again.
      input_accelLast = 0;
   }
   player_rmFlag( PLAYER_MFLY );
   me->afterburner = NULL;
}

/* The overlay is one cursor holder: opening adds one, closing releases it. */
TEST_F( InputDispatch, OverlayHoldsTheCursorWhileOpen )
{
   // Starts without any holder, so the overlay's own hold is what the count shows.
   input_mouseCounter = 0;
   input_mouseTimer   = -1.;
   ticks              = 1000;
   ovr_key( 1. );
   // Pressed for 100 ms, which counts as a tap and leaves the overlay open until the next press.
   // The second round holds the key for 500 ms, so its release closes the overlay.
   ticks = 1100;
   ovr_key( -1. ); /* A tap leaves it open. */
   EXPECT_TRUE( ovr_isOpen() );
   EXPECT_EQ( input_mouseCounter, 1 );
   ovr_key( 1. );
   EXPECT_FALSE( ovr_isOpen() );
   EXPECT_EQ( input_mouseCounter, 0 );
   EXPECT_EQ( input_mouseTimer, 3. );
   ticks = 2000;
   ovr_key( 1. );
   ticks = 2500;
   ovr_key( -1. ); /* Held: it closes on release. */
   EXPECT_FALSE( ovr_isOpen() );
   EXPECT_EQ( input_mouseCounter, 0 );
   // Leaves one holder registered for the tests that follow.
   input_mouseCounter = 1;
}

/* Mouse buttons run the "mouse" hook with the button, in space or not. */
TEST_F( InputDispatch, MouseButtonsRunTheMouseHook )
{
   // Static, because hook_addCallback takes a plain function and a lambda that captures anything
   // would not convert to one. It is cleared since a static keeps its contents if the test is run
   // again.
   static std::vector<double> seen;
   seen.clear();
   uint64_t id = hook_addCallback(
      []( void *, const HookParam *param, int claims ) {
         if ( !claims ) /* Native hooks are offered the claiming pass too. */
            seen.push_back( param[0].u.num );
         return 0;
      },
      nullptr, "mouse" );
   SDL_Event e     = {};
   e.type          = SDL_MOUSEBUTTONDOWN;
   e.button.button = SDL_BUTTON_X1;
   input_handle( &e );
   e.type = SDL_MOUSEBUTTONUP;
   input_handle( &e );
   // With the player's ship dead the button cannot act in space, but the hook still has to run.
   // The event is still of the release type from above.
   pilot_setFlag( me, PILOT_DEAD );
   e.button.button = SDL_BUTTON_RIGHT;
   input_handle( &e );
   pilot_rmFlag( me, PILOT_DEAD );
   // The callback is taken out before the check, so button events in later tests do not reach it.
   hook_delete( id );
   hook_cleanup();
   EXPECT_EQ( seen, ( std::vector<double>{ SDL_BUTTON_X1, SDL_BUTTON_X1, SDL_BUTTON_RIGHT } ) );
}

namespace {

/* Escort orders by key, with a script state for the orders' queues. */
class InputEscorts : public InputDispatch {
protected:
   Pilot *wing = nullptr, *foe = nullptr, *friendly = nullptr;
   void SetUp() override
   {
      InputDispatch::SetUp();
      lua_init();
      mesgRingStart();
      me->faction = FACTION_PLAYER;
      wing        = addPilot( 2, FACTION_PLAYER, 50., 0. );
      foe         = addPilot( 3, 5, 500., 0. );
      friendly    = addPilot( 4, FACTION_PLAYER, 80., 0. );
      // Orders are queued in a pilot's Lua table, so each ship gets an empty one, kept alive by a
      // reference in the registry.
      for ( Pilot *p : { wing, foe, friendly } ) {
         lua_newtable( qorvL );
         p->messages = luaL_ref( qorvL, LUA_REGISTRYINDEX );
      }
   }
   void TearDown() override
   {
      // The pilots hold references into the Lua state, so they are removed by the base class
      // before lua_exit, the reverse of the order in SetUp.
      mesgRingStop();
      InputDispatch::TearDown();
      lua_exit();
   }
   // Makes only the wing an escort. The friendly ship shares the player's faction but is not on
   // the list, so it can serve as a target that must not be attacked.
   void enlist( void )
   {
      me->escorts = array_create( Escort );
      Escort e    = { strdup( "Gnat" ), ESCORT_TYPE_MERCENARY, wing->id, 1 };
      array_push_back( &me->escorts, e );
   }
   /* The orders queued for the wing, as "type[:target id]" texts. */
   std::vector<std::string> orders( void )
   {
      std::vector<std::string> out;
      lua_rawgeti( qorvL, LUA_REGISTRYINDEX, wing->messages );
      // lua_objlen looks at the top of the stack in every round, so each pass has to leave the
      // queue table there again.
      for ( int i = 1; i <= (int)lua_objlen( qorvL, -1 ); i++ ) {
         lua_rawgeti( qorvL, -1, i );
         // In a message, entry 2 is the order's type and entry 3 its argument. The type is copied
         // to a std::string before anything is popped, since Lua may free the text after that.
         lua_rawgeti( qorvL, -1, 2 );
         std::string s = lua_tostring( qorvL, -1 );
         lua_rawgeti( qorvL, -2, 3 );
         /* A bare state has no pilot metatable: the handle is plain userdata. */
         if ( lua_isuserdata( qorvL, -1 ) )
            s += ":" + std::to_string( *(LuaPilot *)lua_touserdata( qorvL, -1 ) );
         // Takes off the argument, the type and the message, which leaves the queue on top. The
         // queue itself goes after the loop, so the stack ends as it began.
         lua_pop( qorvL, 3 );
         out.push_back( s );
      }
      lua_pop( qorvL, 1 );
      return out;
   }
};

} // namespace

TEST_F( InputEscorts, OrdersNeedEscortsAndAnAttackNeedsAForeignTarget )
{
   /* No escorts: nothing is sent and nothing said. */
   pilot_setTarget( me, foe->id );
   for ( const char *cmd : { "e_attack", "e_hold", "e_return", "e_clear" } )
      input_key( key( cmd ), 1., 0 );
   EXPECT_FALSE( mesgRingHas( "Escorts" ) );

   enlist();
   pilot_setTarget( me, friendly->id ); /* Of the player's own faction. */
   input_key( key( "e_attack" ), 1., 0 );
   // The ship's own id stands for no target, so this attack order must be dropped just like the
   // one on a friendly ship.
   pilot_setTarget( me, PLAYER_ID );
   input_key( key( "e_attack" ), 1., 0 );
   EXPECT_TRUE( orders().empty() );
   EXPECT_FALSE( mesgRingHas( "Attacking" ) );

   pilot_setTarget( me, foe->id );
   input_key( key( "e_attack" ), 1., 1 ); /* Repeats and releases give no order. */
   input_key( key( "e_attack" ), -1., 0 );
   // An open window blocks the orders. The queue is checked only after this, so one check covers
   // repeats, releases and the open window.
   toolkit_open = 1;
   input_key( key( "e_attack" ), 1., 0 );
   toolkit_open = 0;
   EXPECT_TRUE( orders().empty() );

   // Queueing an attack pushes the target onto the Lua stack. The depth before and after has to
   // match, or each order would leave one value behind.
   int top = lua_gettop( qorvL );
   input_key( key( "e_attack" ), 1., 0 );
   for ( const char *cmd : { "e_hold", "e_return", "e_clear" } )
      input_key( key( cmd ), 1., 0 );
   EXPECT_EQ( lua_gettop( qorvL ), top ) << "the target was left on the stack";
   // Nothing empties the queue in this test, so the four orders stand in the order they were
   // given. Only the attack carries a target, the foe's id 3.
   EXPECT_EQ( orders(), ( std::vector<std::string>{ "e_attack:3", "e_hold", "e_return",
                                                    "e_clear" } ) );
   EXPECT_TRUE( mesgRingHas( "#FEscorts:#0 Attacking Test." ) );
   EXPECT_TRUE( mesgRingHas( "#FEscorts#0: Holding formation." ) );
   EXPECT_TRUE( mesgRingHas( "#FEscorts:#0 Returning to ship." ) );
   EXPECT_TRUE( mesgRingHas( "#FEscorts:#0 Clearing orders." ) );
}
