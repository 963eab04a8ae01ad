/*
 * Checks how settings get their defaults, are changed by the command line and conf.lua, and are
 * written back as Lua text. All of it works on the global conf record and the input module's key
 * bindings, which the fixtures set to defaults before a test and release after it. conf_parseCLI()
 * and conf_loadConfig() fill the record, conf_buildConfig() turns it into a generated section
 * placed among the user's own lines, and conf_saveConfig() puts that on disk with a backup. The
 * tests on files run in a temporary directory and also cover links, pipes and failing writes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "conf.h"
#include "input.h"
#include "qlua.h"
#include "testutil.h"

namespace {

// The input module comes up first because conf_setDefaults() sets the key bindings too, as the
// Defaults test sees with "accel". TearDown() undoes both in reverse order.
class Conf : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      input_init();
      conf_setDefaults();
   }
   void TearDown( void ) override
   {
      conf_cleanup();
      input_exit();
   }
};

// Returns the text that would be written over a file holding old; null stands for no file. The
// result is copied by its reported length, and the buffer, which belongs to the caller, is freed
// here.
std::string build( const char *old )
{
   size_t      len = 0;
   char       *s   = conf_buildConfig( old, old ? strlen( old ) : 0, &len );
   std::string r( s, len );
   free( s );
   return r;
}

// Calls the option parser with a made-up argument vector. The record is not reset, so several
// calls in one test add up.
void parse( std::vector<const char *> args )
{
   // The program's name fills the first place, as in a real argv, so that the first option is not
   // taken for it.
   args.insert( args.begin(), "kelvaran" );
   std::vector<char *> argv;
   for ( const char *a : args )
      argv.push_back( const_cast<char *>( a ) );
   // The closing null is not counted: argc comes from args, which lacks it.
   argv.push_back( nullptr );
   conf_parseCLI( (int)args.size(), argv.data() );
}

// Both markers are compared to the byte, line end included.
const char START[] = "-- START GENERATED SECTION\n";
const char END[]   = "-- END GENERATED SECTION\n";

} // namespace

TEST_F( Conf, Defaults )
{
   EXPECT_EQ( conf.width, 1280 );
   EXPECT_EQ( conf.height, 720 );
   // The size has values although none was asked for. With this flag at 0 the file gets "width =
   // 0" and "height = 0", so a default size is not fixed in the user's configuration.
   EXPECT_EQ( conf.explicit_size, 0 );
   EXPECT_EQ( conf.maxfps, 60 );
   EXPECT_EQ( conf.redirect_file, 1 );
   EXPECT_EQ( conf.joystick_index, -1 );
   EXPECT_DOUBLE_EQ( conf.map_overlay_opacity, 0.55 );
   EXPECT_STREQ( conf.dev_save_map, "editor/outfits/maps/" );
   EXPECT_EQ( conf.data, nullptr );
   EXPECT_EQ( input_getKeybind( "accel", NULL, NULL ), 'w' );
}

// Short options, long options and the bare data argument. The three calls share one record, so the
// later ones also show what an option leaves alone.
TEST_F( Conf, CommandLineSetsFields )
{
   parse( { "-f", "-F", "30", "-V", "-W", "800", "-j", "2", "-J", "Pad",
            "-M", "-m", "0.25", "-s", "0.5", "-X", "2", "mypack" } );
   EXPECT_EQ( conf.fullscreen, 1 );
   EXPECT_EQ( conf.maxfps, 30 );
   EXPECT_EQ( conf.vsync, 1 );
   EXPECT_EQ( conf.width, 800 );
   EXPECT_EQ( conf.height, 720 ); /* -W alone keeps the default height. */
   EXPECT_EQ( conf.explicit_size, 1 );
   EXPECT_EQ( conf.joystick_index, 2 );
   EXPECT_STREQ( conf.joystick_name, "Pad" );
   EXPECT_EQ( conf.nosound, 1 );
   EXPECT_DOUBLE_EQ( conf.music, 0.25 );
   EXPECT_DOUBLE_EQ( conf.sound, 0.5 );
   EXPECT_DOUBLE_EQ( conf.scalefactor, 2. );
   EXPECT_STREQ( conf.data, "mypack" );

   parse( { "--sound", "--height", "600", "--fps", "0", "--scale", "1.5",
            "--fullscreen", "--Joystick", "Stick", "--joystick", "1" } );
   // The earlier -M had turned sound off, and --sound turns it on again.
   EXPECT_EQ( conf.nosound, 0 );
   EXPECT_EQ( conf.height, 600 );
   EXPECT_EQ( conf.maxfps, 0 );
   EXPECT_DOUBLE_EQ( conf.scalefactor, 1.5 );
   EXPECT_STREQ( conf.joystick_name, "Stick" );
   EXPECT_EQ( conf.joystick_index, 1 );
   // This call named no data, so the value of the first call stays until -N clears it.
   EXPECT_STREQ( conf.data, "mypack" );

   parse( { "-N" } );
   EXPECT_EQ( conf.data, nullptr );
}

TEST_F( Conf, ScaleThatLeavesNoScreenIsRefused )
{
   // The screen is divided by the scale: 1280 by 720 over 5000 leaves less than one pixel each
   // way. Zero, negative and non-finite scales are refused in the same way.
   const char *bad[] = { "0", "-1", "nan", "inf", "5000" };
   for ( const char *s : bad ) {
      LogCapture log;
      parse( { "-X", s } );
      // A refused scale leaves 1, not the value that was given.
      EXPECT_DOUBLE_EQ( conf.scalefactor, 1. ) << s;
      EXPECT_TRUE( log.contains( "would make the screen size zero" ) ) << s;
   }
   /* Judged against the final size, whatever the option order. */
   parse( { "-X", "1000", "-W", "2000", "-H", "2000" } );
   // 2000 over 1000 leaves 2 pixels each way, while the default height of 720 would leave none.
   // The scale is therefore accepted only if it is checked after -W and -H have been taken in.
   EXPECT_DOUBLE_EQ( conf.scalefactor, 1000. );
}

TEST_F( Conf, FirstFileHasHeaderSectionAndEveryKey )
{
   std::string s = build( NULL );
   // Searching backwards from position 0 can match only at the very start, so a result of 0 means
   // that the text begins with the header and the section's opening.
   EXPECT_EQ( s.rfind( std::string( "-- Kelvaran configuration file\n\n" ) + START +
                          "-- The contents of this section will be rewritten "
                          "by Kelvaran!\n\n",
                       0 ),
              0u );
   // Where a string covers several lines it fixes their order and the comments between them, not
   // just the values.
   const char *keys[] = {
      "data = nil\n", "language = nil\n", "doubletap_afterburn = 0\n",
      "fsaa = 1\n", "vsync = false\n", "width = 0\nheight = 0\n",
      "scalefactor = 1.000000\n", "colorblind_mode = 0\n",
      "-- Colorblind simulation mode (0\xe2\x80\x93" "7)\ncolorblind_mode",
      "sound = 0.600000\nmusic = 0.800000\n", "joystick = nil\n",
      "repeat_delay = 500\n-- Delay in ms between repeats once it starts to "
      "repeat\nrepeat_freq = 30\n\n",
      "-- zoom_far should be less then zoom_near\nzoom_manual = false\n"
      "zoom_far = 0.500000\nzoom_near = 1.000000\n\n",
      "-- Console default: 10\nfont_size_console = 10\n-- Intro default: 18\n",
      "font_size_small = 11\n-- Sets the velocity",
      "autonav_ignore_passive = true\n", "conf_nosave = 0\n",
      "dev_save_sys = \"editor/ssys/\"\ndev_save_map = "
      "\"editor/outfits/maps/\"\ndev_save_asset = \"editor/assets/\"\n\n\n"
      "-- Keybindings\n\n-- Makes your ship accelerate forward.\n",
      "accel = { type = \"keyboard\", mod = \"any\", key = \"W\" }\n",
      "target_nearest = \"none\"\n",
      "primary = { type = \"keyboard\", mod = \"any\", key = \"Space\" }\n",
      "target_prev = { type = \"keyboard\", mod = \"ctrl\", key = \"T\" }\n",
      "-- Paste from the operating system's clipboard.\npaste = { type = "
      "\"keyboard\", mod = \"ctrl\", key = \"V\" }\n\n-- END GENERATED "
      "SECTION\n",
   };
   for ( const char *k : keys )
      EXPECT_NE( s.find( k ), std::string::npos ) << k;
   /* One line per binding. */
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ )
      EXPECT_NE( s.find( std::string( "\n" ) + keybind_info[i].name + " = " ),
                 std::string::npos )
         << keybind_info[i].name;
   // With no user text to keep, nothing may follow the end marker.
   EXPECT_EQ( s.substr( s.size() - strlen( END ) ), END );
}

TEST_F( Conf, SectionValuesFollowTheRecord )
{
   // Without this flag the size would be written as zeros, whatever width holds.
   conf.explicit_size = 1;
   conf.width         = 1024;
   // Strings in the record are heap copies because the record owns them; the quotes and the tab
   // check that they are escaped on the way out.
   conf.joystick_name = strdup( "My \"Pad\"" );
   conf.language      = strdup( "a\tb" );
   conf.conf_nosave   = 1;
   input_setKeybind( "land", KEYBIND_JAXISPOS, 2, KMOD_QALL );
   // A keyboard binding with key 0 counts as unbound and is written as "none", just like a binding
   // of no type.
   input_setKeybind( "hail", KEYBIND_KEYBOARD, 0, KMOD_QNONE );
   input_setKeybind( "board", KEYBIND_JBUTTON, 7, KMOD_QCTRL );
   std::string s = build( NULL );
   const char *lines[] = {
      "width = 1024\nheight = 720\n", "joystick = \"My \\\"Pad\\\"\"\n",
      "language = \"a\\tb\"\n", "conf_nosave = 1\n",
      "land = { type = \"jaxispos\", mod = \"any\", key = 2 }\n",
      "hail = \"none\"\n",
      "board = { type = \"jbutton\", mod = \"ctrl\", key = 7 }\n" };
   for ( const char *l : lines )
      EXPECT_NE( s.find( l ), std::string::npos ) << l;
   // A joystick name wins over an index, so the name has to go before "joystick = 3" can appear.
   // It is cleared after the free so that neither the build nor the cleanup meets a dead pointer.
   free( conf.joystick_name );
   conf.joystick_name  = NULL;
   conf.joystick_index = 3;
   EXPECT_NE( build( NULL ).find( "joystick = 3\n" ), std::string::npos );
}

TEST_F( Conf, UserTextAroundTheSectionSurvives )
{
   // A section as it stands inside a file. The header line is cut off because it belongs only to a
   // file that had no text before, as the last case shows.
   std::string section = build( NULL ).substr( strlen( "-- Kelvaran configuration file\n\n" ) );
   struct {
      std::string old, expected;
   } cases[] = {
      /* Head and tail kept, old section replaced. */
      { "-- mine above\n" + std::string( START ) + "vsync = true\n" + END +
           "-- mine below\n",
        "-- mine above\n" + section + "-- mine below\n" },
      /* No section yet: the whole old file follows the new one. */
      { "fsaa = 4\n", section + "fsaa = 4\n" },
      /* No end marker: nothing after the start marker is lost. */
      { "-- head\n" + std::string( START ) + "vsync = true\n-- user tail\n",
        "-- head\n" + section + "vsync = true\n-- user tail\n" },
      /* The empty file start-up made gets the header too. */
      { "", "-- Kelvaran configuration file\n\n" + section },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( build( c.old.c_str() ), c.expected );
}

TEST_F( Conf, LargeUserTextIsNeverCut )
{
   // With their line ends the two parts are 40001 and 50001 bytes, so any fixed buffer of moderate
   // size would lose some of them. The comparisons at both ends would show it.
   std::string head( 40000, 'h' ), tail( 50000, 't' );
   head += "\n";
   tail += "\n";
   std::string s =
      build( ( head + START + "x = 1\n" + END + tail ).c_str() );
   EXPECT_EQ( s.substr( 0, head.size() ), head );
   EXPECT_EQ( s.substr( s.size() - tail.size() ), tail );
   EXPECT_NE( s.find( "-- END GENERATED SECTION\n" ), std::string::npos );
}

// size is the room in the buffer, and ret is the number of bytes written without the closing zero.
// "plain" gives 5 + 2 quotes = 7, ten escaped characters give 20 + 2 = 22, and a sequence outside
// Unicode is dropped, which leaves x and y in quotes. With room for 4, "abcdef" stops after the
// opening quote and three letters.
TEST( QuoteLuaString, Table )
{
   struct {
      const char *text;
      size_t      size;
      const char *out;
      size_t      ret;
   } cases[] = {
      { NULL, 16, "nil", 3 },
      { "plain", 16, "\"plain\"", 7 },
      { "\a\b\t\n\v\f\r\"'\\", 64,
        "\"\\a\\b\\t\\n\\v\\f\\r\\\"\\'\\\\\"", 22 },
      { "caf\xc3\xa9", 16, "\"caf\xc3\xa9\"", 7 },
      { "x\xf4\x90\x80\x80y", 16, "\"xy\"", 4 }, /* Above U+10FFFF. */
      { "abcdef", 4, "\"abc", 4 },               /* Full: no zero. */
      { "abc", 0, "", 0 },
   };
   for ( const auto &c : cases ) {
      char buf[64];
      // Filled with a letter so that a missing closing zero is noticed.
      memset( buf, 'Z', sizeof( buf ) );
      size_t n = quoteLuaString( buf, c.size, c.text );
      EXPECT_EQ( n, c.ret ) << c.out;
      EXPECT_EQ( std::string( buf, n ), c.out );
      // The zero is written only where room is left. A result equal to size means a full buffer
      // that must not be read as a C string.
      if ( n < c.size )
         EXPECT_EQ( buf[n], '\0' );
   }
}

/* Reading conf.lua needs the Lua state. */
class ConfFile : public Conf {
protected:
   // The Lua state comes up before the settings and, in TearDown(), goes down after them. The path
   // lies in the test's temporary directory.
   void SetUp( void ) override
   {
      lua_init();
      Conf::SetUp();
      path = testutil_tmpdir() + "/conf.lua";
   }
   void TearDown( void ) override
   {
      Conf::TearDown();
      lua_exit();
   }
   // Writes the text as conf.lua and reads it, returning the loader's result. Earlier values stay
   // in the record, so a caller that needs a fresh start calls conf_setDefaults() first.
   int load( const std::string &text )
   {
      testutil_writeFile( path, text );
      return conf_loadConfig( path.c_str() );
   }
   std::string path;
};

TEST_F( ConfFile, ValuesAreReadByKind )
{
   // A case sets one of the two member pointers, and that one picks the field to compare. The
   // numbers show the limits: dt_mod 5 is held to 1 and 0.1 to 0.25, a negative opacity becomes 0,
   // and fractions are cut towards zero, so 4.9 gives 4 and -2.9 gives -2.
   struct {
      const char *text;
      double PlayerConf::*dfield;
      int PlayerConf::*ifield;
      double expected;
   } cases[] = {
      { "dt_mod = 5", &PlayerConf::dt_mod, NULL, 1. },
      { "dt_mod = 0.1", &PlayerConf::dt_mod, NULL, 0.25 },
      { "map_overlay_opacity = -1", &PlayerConf::map_overlay_opacity, NULL, 0. },
      { "zoom_far = 0.3", &PlayerConf::zoom_far, NULL, 0.3 },
      { "zoom_far = 'near'", &PlayerConf::zoom_far, NULL, 0.5 }, /* Wrong kind. */
      { "autonav_ignore_passive = false", NULL,
        &PlayerConf::autonav_ignore_passive, 0 },
      { "autonav_ignore_passive = 0", NULL, &PlayerConf::autonav_ignore_passive,
        0 },
      { "vsync = 1", NULL, &PlayerConf::vsync, 1 },
      { "vsync = true", NULL, &PlayerConf::vsync, 1 },
      { "vsync = 'yes'", NULL, &PlayerConf::vsync, 1 },
      { "fsaa = 4.9", NULL, &PlayerConf::fsaa, 4 },
      { "fsaa = -2.9", NULL, &PlayerConf::fsaa, -2 },
      { "conf_nosave = true", NULL, &PlayerConf::conf_nosave, 1 },
      { "width = 0 height = 0", NULL, &PlayerConf::explicit_size, 0 },
      { "width = 0 height = 0", NULL, &PlayerConf::width, 1280 },
      { "height = 600", NULL, &PlayerConf::height, 600 },
      { "height = 600", NULL, &PlayerConf::explicit_size, 1 },
      { "joystick = 2", NULL, &PlayerConf::joystick_index, 2 },
      { "scalefactor = 0", &PlayerConf::scalefactor, NULL, 1. },
   };
   for ( const auto &c : cases ) {
      // Without the reset a value from the previous case could pass for this one's result.
      conf_setDefaults();
      EXPECT_EQ( load( c.text ), 0 ) << c.text;
      if ( c.dfield != NULL )
         EXPECT_DOUBLE_EQ( conf.*c.dfield, c.expected ) << c.text;
      else
         EXPECT_EQ( conf.*c.ifield, (int)c.expected ) << c.text;
   }
   conf_setDefaults();
   // A number is accepted where text is wanted, so 12 becomes "12". The kind of the joystick value
   // chooses the field: text sets the name, while "joystick = 2" above set the index.
   load( "language = 12 joystick = 'Pad' data = nil" );
   EXPECT_STREQ( conf.language, "12" );
   EXPECT_STREQ( conf.joystick_name, "Pad" );
   EXPECT_EQ( conf.data, nullptr );
}

TEST_F( ConfFile, BindingsAreReadFromTablesAndNone )
{
   // The first five columns are the text and the binding it has to leave; a null warning means the
   // log has to stay empty. "land" is L without modifiers by default, so values of the wrong kind
   // and unknown types or keys leave just that. Key 119 is the code of 'w', and a joystick button
   // ignores the "ctrl" it was given and answers to any modifier.
   struct {
      const char  *text;
      const char  *cmd;
      KeybindType  type;
      SDL_Keycode  key;
      unsigned int mod;
      const char  *warning;
   } cases[] = {
      { "accel = 'none'", "accel", KEYBIND_NULL, 0, KMOD_QALL, NULL },
      { "accel = { type = 'keyboard', mod = 'ctrl', key = 'W' }", "accel",
        KEYBIND_KEYBOARD, 'w', KMOD_QCTRL, NULL },
      { "accel = { type = 'keyboard', mod = 'ctrl', key = 119 }", "accel",
        KEYBIND_KEYBOARD, 'w', KMOD_QCTRL, NULL },
      { "accel = { type = 'jbutton', mod = 'ctrl', key = 3 }", "accel",
        KEYBIND_JBUTTON, 3, KMOD_QALL, NULL },
      { "land = { type = 'keyboard', key = 'L' }", "land", KEYBIND_KEYBOARD, 'l',
        KMOD_QNONE, NULL },
      { "land = 5", "land", KEYBIND_KEYBOARD, 'l', KMOD_QNONE, NULL },
      { "land = 'L'", "land", KEYBIND_KEYBOARD, 'l', KMOD_QNONE, NULL },
      { "land = { type = 'warp', key = 'L' }", "land", KEYBIND_KEYBOARD, 'l',
        KMOD_QNONE, "[conf_loadConfig] Unknown keybinding of type warp" },
      { "land = { type = 'keyboard', key = 'Nosuchkey' }", "land",
        KEYBIND_KEYBOARD, 'l', KMOD_QNONE,
        "[input_keyConv] Keyname 'Nosuchkey' doesn't match any key." },
      { "land = { type = 'keyboard' }", "land", KEYBIND_KEYBOARD, 'l',
        KMOD_QNONE, "Found keybind with no key field!" },
      { "land = { key = 'L' }", "land", KEYBIND_NULL, 'l', KMOD_QALL,
        "Found keybind with no type field!" },
      { "land = { type = 1, key = 'L' }", "land", KEYBIND_NULL, 'l', KMOD_QALL,
        "Found keybind with invalid type field!" },
      { "land = { type = 'keyboard', key = 'L', mod = 'hyper' }", "land",
        KEYBIND_KEYBOARD, 'l', KMOD_QNONE,
        "Unknown keybinding mod of type hyper" },
   };
   for ( const auto &c : cases ) {
      conf_setDefaults();
      // Made anew for each case, since a case without a warning requires an empty log.
      LogCapture log;
      EXPECT_EQ( load( c.text ), 0 );
      KeybindType  type;
      unsigned int mod;
      // The key is the return value; type and modifier come back through the pointers.
      EXPECT_EQ( input_getKeybind( c.cmd, &type, &mod ), c.key ) << c.text;
      EXPECT_EQ( type, c.type ) << c.text;
      EXPECT_EQ( mod, c.mod ) << c.text;
      if ( c.warning != NULL )
         EXPECT_TRUE( log.contains( c.warning ) ) << c.text << log.err();
      else
         EXPECT_EQ( log.err(), "" ) << c.text;
   }
}

/* What an attacker leaves under the configuration's name is never followed
 * nor waited on: a symbolic link to settings elsewhere is not read, a pipe
 * does not hold the start, the refusal is told, and writing the settings
 * back leaves the file outside as it was. */
TEST_F( ConfFile, TrapsUnderTheConfigurationsNameAreNeverFollowed )
{
   // A symbolic link, a second name for the same file, and a pipe take the place of conf.lua in
   // turn.
   for ( TestutilTrap trap : { TRAP_SYMLINK, TRAP_HARDLINK, TRAP_PIPE } ) {
      SCOPED_TRACE( testutil_trapNames[trap] );
      const std::string outside = testutil_tmpdir() + "/settings";
      // 0.5 differs from the 1 set before loading, so a changed dt_mod shows that the outside file
      // was read.
      ASSERT_TRUE( testutil_writeFile( outside, "dt_mod = 0.5\n" ) );
      ASSERT_TRUE( testutil_plantTrap( trap, path, outside ) );
      // Opening a pipe that nobody writes to can block for ever, so loading and saving run under a
      // time limit.
      int status = testutil_runBounded(
         [&]() {
            LogCapture log;
            conf.dt_mod = 1.;
            int loaded  = conf_loadConfig( path.c_str() );
            /* A file with another name is only read. */
            if ( trap != TRAP_HARDLINK && ( loaded == 0 || conf.dt_mod != 1. || !log.contains( path ) ) )
               return 10;
            // The result is not checked here. What counts is the outside file, compared below for
            // all three traps.
            conf_saveConfig( path.c_str() );
            return 0;
         },
         20 );
      EXPECT_EQ( status, 0 ) << "-1: reading the settings waited for ever";
      EXPECT_EQ( testutil_readFile( outside ), "dt_mod = 0.5\n" );
   }
}

/* A player who keeps "conf.lua" in a folder of dotfiles, with a link to it
 * in the configuration directory (relative or absolute), has it read and
 * rewritten where it lies: the link stays, the backup lies beside the
 * link, and the user's own lines outside the generated section stay.  A
 * new, empty file linked in counts as a configuration too. */
TEST_F( ConfFile, AConfigurationLinkedFromADotfilesFolderIsReadAndRewritten )
{
   const std::string dots = testutil_tmpdir() + "/dots/kelvaran";
   const std::string mine = "-- mine\n";
   conf.dt_mod            = 0.5;
   // The text has a line of the user's and a generated section with dt_mod at 0.5, a value that
   // differs from the default and so proves that the file was read.
   const std::string written = mine + build( NULL );
   struct {
      const char *what;
      std::string before;   /* The dotfile's text. */
      bool        relative; /* The link leads to it relatively. */
   } cases[] = {
      { "a configuration Kelvaran wrote", written, false },
      { "the same, linked relatively", written, true },
      { "a new, empty file", "", false },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.what );
      const std::string target = dots + "/conf.lua";
      // The leftovers of the previous case are removed first; symlink() fails when the name
      // already exists.
      std::filesystem::remove_all( dots );
      unlink( path.c_str() );
      unlink( ( path + ".backup" ).c_str() );
      ASSERT_TRUE( testutil_writeFile( target, c.before ) );
      // A relative link is resolved from the directory that holds it, so the way is worked out
      // from the parent of conf.lua and not from the working directory.
      const std::string to = c.relative ? std::filesystem::relative(
                                             target, std::filesystem::path( path ).parent_path() )
                                             .string()
                                        : target;
      ASSERT_EQ( symlink( to.c_str(), path.c_str() ), 0 );

      conf_setDefaults();
      LogCapture log;
      ASSERT_EQ( conf_loadConfig( path.c_str() ), 0 ) << log.err();
      // The empty file sets nothing, so the default of 1 stays; the other two bring 0.5.
      EXPECT_DOUBLE_EQ( conf.dt_mod, c.before.empty() ? 1. : 0.5 );
      // A change made after loading, so that the rewritten file differs from the one kept in the
      // backup.
      conf.vsync = 1;
      ASSERT_EQ( conf_saveConfig( path.c_str() ), 0 ) << log.err();
      EXPECT_EQ( log.err(), "" );

      // Still a link, so the save wrote to the file behind it and did not put a plain file in its
      // place.
      EXPECT_TRUE( std::filesystem::is_symlink( path ) );
      std::string now = testutil_readFile( target );
      EXPECT_NE( now.find( "vsync = true\n" ), std::string::npos );
      if ( !c.before.empty() ) {
         EXPECT_EQ( now.substr( 0, mine.size() ), mine );
         // The backup holds the text from before the save, without the new vsync. The empty file
         // has nothing worth keeping and gets none.
         EXPECT_EQ( testutil_readFile( path + ".backup" ), c.before );
      } else
         EXPECT_NE( access( ( path + ".backup" ).c_str(), F_OK ), 0 );
      /* Read again as the next start reads it. */
      conf_setDefaults();
      ASSERT_EQ( conf_loadConfig( path.c_str() ), 0 );
      EXPECT_EQ( conf.vsync, 1 );
   }
}

/* A link that leads to no configuration (a file of another program, or to
 * nothing) is neither read nor written through, and stays as it was. */
TEST_F( ConfFile, ALinkToNoConfigurationIsLeftAsItIs )
{
   const std::string elsewhere = testutil_tmpdir();
   struct {
      const char *what;
      const char *text; /* The target's text; null for no target. */
   } cases[] = {
      { "another program's file", "export PATH=/bin\n" },
      { "nothing", NULL },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.what );
      const std::string target = elsewhere + "/profile";
      // Removing the target as well makes the second case a link that leads nowhere.
      unlink( target.c_str() );
      unlink( path.c_str() );
      if ( c.text != NULL )
         ASSERT_TRUE( testutil_writeFile( target, c.text ) );
      ASSERT_EQ( symlink( target.c_str(), path.c_str() ), 0 );
      LogCapture log;
      // Loading and saving both have to refuse, and the log has to name the path and say that
      // nothing is saved.
      EXPECT_NE( conf_loadConfig( path.c_str() ), 0 );
      EXPECT_EQ( conf_saveConfig( path.c_str() ), -1 );
      EXPECT_TRUE( log.contains( path ) ) << log.err();
      EXPECT_TRUE( log.contains( "Not saving configuration." ) ) << log.err();
      EXPECT_TRUE( std::filesystem::is_symlink( path ) );
      // The target exists after the save exactly when it did before, so a link to nothing must not
      // bring a new file into being.
      EXPECT_EQ( access( target.c_str(), F_OK ) == 0, c.text != NULL );
      if ( c.text != NULL )
         EXPECT_EQ( testutil_readFile( target ), c.text );
   }
}

TEST_F( ConfFile, BrokenFileKeepsTheDefaults )
{
   LogCapture log;
   // The first line is valid on its own, but Lua compiles the whole file before it runs any of it.
   // The error in the second line therefore keeps vsync at 0 as well.
   EXPECT_NE( load( "vsync = true\nfsaa = = 4\n" ), 0 );
   EXPECT_EQ( conf.vsync, 0 );
   EXPECT_TRUE( log.contains( "has invalid syntax:" ) );
   // The failed load must not spoil the next one: a correct file is still read in the same Lua
   // state.
   EXPECT_EQ( load( "vsync = true\n" ), 0 );
   EXPECT_EQ( conf.vsync, 1 );
}

// Sets values that differ from the defaults, builds the text, resets the record and reads the text
// back. The strings hold tabs, quotes, a backslash and non-ASCII letters, which come back whole
// only if quoting and reading agree.
TEST_F( ConfFile, WrittenFileReadsBackUnchanged )
{
   conf.explicit_size = 1;
   conf.width         = 1024;
   conf.height        = 600;
   conf.fullscreen    = 1;
   conf.scalefactor   = 1.25;
   conf.maxfps        = 144;
   conf.music         = 0.125;
   conf.language      = strdup( "de\t\"x\"" );
   conf.joystick_name = strdup( "Pad \\ 2" );
   conf.repeat_delay  = 0;
   conf.conf_nosave   = 1;
   conf.redirect_file = 0;
   // The default is a heap string owned by the record, so it is freed before it is replaced.
   free( conf.dev_save_map );
   conf.dev_save_map = strdup( "maps/\xc3\xa9t\xc3\xa9/" );
   input_setKeybind( "land", KEYBIND_JAXISNEG, 2, KMOD_QALL );
   input_setKeybind( "hail", KEYBIND_NULL, 0, KMOD_QALL );
   input_setKeybind( "accel", KEYBIND_KEYBOARD, SDLK_KP_8, KMOD_QSHIFT );
   input_setKeybind( "pause", KEYBIND_KEYBOARD, 0x40000400, KMOD_QNONE );
   // This copies the pointers and not the strings behind them. conf_setDefaults() below replaces
   // those, so the strings that are compared get copies of their own.
   PlayerConf want = conf;
   Keybind    binds[INPUT_NUMKEYBINDS];
   // The bindings live in the input module and not in conf, so they need a separate snapshot
   // before the reset.
   memcpy( binds, input_keybinds, sizeof( binds ) );
   want.language      = strdup( conf.language );
   want.joystick_name = strdup( conf.joystick_name );
   want.dev_save_map  = strdup( conf.dev_save_map );

   std::string text = build( NULL );
   // With everything back at its default, what matches below can only have come from the text.
   conf_setDefaults();
   ASSERT_EQ( load( text ), 0 );
   EXPECT_EQ( conf.width, want.width );
   EXPECT_EQ( conf.height, want.height );
   EXPECT_EQ( conf.explicit_size, 1 );
   EXPECT_EQ( conf.fullscreen, 1 );
   EXPECT_DOUBLE_EQ( conf.scalefactor, want.scalefactor );
   EXPECT_EQ( conf.maxfps, 144 );
   EXPECT_DOUBLE_EQ( conf.music, want.music );
   EXPECT_EQ( conf.repeat_delay, 0 );
   EXPECT_EQ( conf.conf_nosave, 1 );
   EXPECT_EQ( conf.redirect_file, 0 );
   EXPECT_STREQ( conf.language, want.language );
   EXPECT_STREQ( conf.joystick_name, want.joystick_name );
   EXPECT_STREQ( conf.dev_save_map, want.dev_save_map );
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ ) {
      EXPECT_EQ( input_keybinds[i].type, binds[i].type ) << binds[i].name;
      EXPECT_EQ( input_keybinds[i].key, binds[i].key ) << binds[i].name;
      EXPECT_EQ( input_keybinds[i].mod, binds[i].mod ) << binds[i].name;
   }
   /* And the rewrite of what was read is the same file. */
   EXPECT_EQ( build( text.c_str() ), text );
   free( want.language );
   free( want.joystick_name );
   free( want.dev_save_map );
}

/* A disk that fills up while conf.lua is rewritten (a file-size limit
 * stands in for it) leaves the old file whole, and no stray file. */
TEST_F( ConfFile, AFullDiskKeepsTheOldFile )
{
   const std::string old = "-- mine\nvsync = true\n";
   testutil_writeFile( path, old );
   struct rlimit was;
   ASSERT_EQ( getrlimit( RLIMIT_FSIZE, &was ), 0 );
   // Writing past the limit raises a signal that ends the process by default. Ignored, it lets the
   // write fail with an error, as it would on a full disk.
   void ( *sig )( int ) = signal( SIGXFSZ, SIG_IGN );
   // 1000 bytes are plenty for the old text of 21 bytes, so the backup can still be made, but too
   // few for the generated section. Only the soft limit is lowered, which allows it to be raised
   // again.
   struct rlimit small  = { 1000, was.rlim_max };
   ASSERT_EQ( setrlimit( RLIMIT_FSIZE, &small ), 0 );
   LogCapture log;
   int        ret = conf_saveConfig( path.c_str() );
   // Limit and signal handler are put back before anything is checked, so a failed check cannot
   // leave the rest of the program with them.
   setrlimit( RLIMIT_FSIZE, &was );
   signal( SIGXFSZ, sig );
   EXPECT_EQ( ret, -1 );
   EXPECT_TRUE( log.contains( "Failed to write configuration!" ) ) << log.err();
   EXPECT_EQ( testutil_readFile( path ), old );
   // The backup is made before the new text is written, so it is there even though the save
   // failed.
   EXPECT_EQ( testutil_readFile( path + ".backup" ), old );
   // The new text must not be left behind under a temporary name either.
   for ( const auto &e : std::filesystem::directory_iterator(
            std::filesystem::path( path ).parent_path() ) )
      EXPECT_NE( e.path().extension(), ".tmp" ) << e.path();

   /* With room again the file is rewritten around the user's text. */
   ASSERT_EQ( conf_saveConfig( path.c_str() ), 0 );
   std::string now = testutil_readFile( path );
   EXPECT_NE( now.find( START ), std::string::npos );
   // The old file had no section, so its whole text follows the generated one and ends the file.
   EXPECT_EQ( now.substr( now.size() - old.size() ), old );
}

/* The backup copies a configuration the user had; the empty file start-up
 * leaves on a first run is no configuration, so it gets no backup and an
 * older backup stays as it was. */
TEST_F( ConfFile, OnlyAFileWithSettingsIsBackedUp )
{
   const std::string backup = path + ".backup";
   // The last three cases show the rule: an empty conf.lua leaves an older backup alone, a file
   // with settings makes a backup where there was none, and "fsaa = 2" replaces a backup of "vsync
   // = true".
   struct {
      const char *before;       /* conf.lua before the save; null for none. */
      const char *backupBefore; /* conf.lua.backup before; null for none. */
      const char *backupAfter;  /* conf.lua.backup after; null for none. */
   } cases[] = {
      { NULL, NULL, NULL },
      { "", NULL, NULL },
      { "", "vsync = true\n", "vsync = true\n" },
      { "vsync = true\n", NULL, "vsync = true\n" },
      { "fsaa = 2\n", "vsync = true\n", "fsaa = 2\n" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( std::string( c.before ? c.before : "(none)" ) + " / " +
                    ( c.backupBefore ? c.backupBefore : "(none)" ) );
      // Both files are removed so that each case starts with just what its row names.
      unlink( path.c_str() );
      unlink( backup.c_str() );
      if ( c.before != NULL )
         testutil_writeFile( path, c.before );
      if ( c.backupBefore != NULL )
         testutil_writeFile( backup, c.backupBefore );
      LogCapture log;
      ASSERT_EQ( conf_saveConfig( path.c_str() ), 0 );
      EXPECT_EQ( log.err(), "" );
      // The save itself has to succeed in all cases, with or without a backup.
      EXPECT_NE( testutil_readFile( path ).find( START ), std::string::npos );
      if ( c.backupAfter == NULL )
         EXPECT_EQ( access( backup.c_str(), F_OK ), -1 );
      else
         EXPECT_EQ( testutil_readFile( backup ), c.backupAfter );
   }
}
