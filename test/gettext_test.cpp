/*
 * Builds gettext catalogues in memory, writes them to temporary folders mounted through PhysicsFS,
 * and checks the texts that lookups return after a language is chosen. The main pack is written
 * once and shared by the tests of its fixture, which mount it anew each time. Loaded catalogues
 * outlive both the mount and the test, so a language name must keep one meaning during a run, and
 * the test of the untranslated state has to come first. Later parts check the choice of language
 * from the environment, translations used as printf formats, and mutated catalogues under a fresh
 * language name per round.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <physfs.h>
#include <locale.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "array.h"
#include "data/qlua/testenv.h"
#include "fuzz.h"
#include "gettext.h"
#include "qlua.h"
#include "testutil.h"

// Pairs of original and translation as a catalogue stores them: plural forms are joined by a NUL
// byte, and a context is joined to its message by byte 4.
typedef std::vector<std::pair<std::string, std::string>> Entries;

/* Builds a GNU MO file, in the machine's byte order or the other one. */
static std::string makeMo( Entries e, bool swapped )
{
   // The MO format wants its originals sorted, since readers may search them by halving. The list
   // was passed by value, so the caller's order is untouched.
   std::sort( e.begin(), e.end() );
   uint32_t    n = e.size();
   std::string out, strings;
   auto        word = [&]( std::string &s, uint32_t w ) {
      if ( swapped )
         w = __builtin_bswap32( w );
      s.append( (const char *)&w, 4 );
   };
   // Seven header words take 28 bytes, then come two tables of 8 bytes per entry. With four
   // entries the tables start at 28 and 60, and the strings at 92.
   uint32_t orig = 28, trans = 28 + 8 * n, data = 28 + 16 * n;
   // The magic number passes through word() like the rest, so a swapped file shows it reversed;
   // that is how a reader tells the byte order.
   word( out, 0x950412de );
   word( out, 0 );
   word( out, n );
   word( out, orig );
   word( out, trans );
   // The last two header words describe the optional hash table; a size of zero says there is
   // none.
   word( out, 0 );
   word( out, 0 );
   std::string otab, ttab;
   // The first pass stores all originals and the second all translations, so both tables point
   // into one string area.
   for ( int pass = 0; pass < 2; pass++ )
      for ( const auto &kv : e ) {
         const std::string &s = pass ? kv.second : kv.first;
         // The length counts NULs between plural forms but not the closing one. The offset is
         // taken before the string is appended, so it marks the string's start.
         word( pass ? ttab : otab, s.size() );
         word( pass ? ttab : otab, data + strings.size() );
         strings += s;
         strings.push_back( '\0' );
      }
   return out + otab + ttab + strings;
}

static const std::string german_header = "Content-Type: text/plain; "
                                         "charset=UTF-8\n";
// Strings with a NUL inside need their length spelled out, or the constructor would stop at the
// first form: "ship", NUL and "ships" make 4 + 1 + 5 = 10. The header names no plural rule, so the
// tests expect the default of one against many.
static const Entries     german        = {
   { "", german_header },
   { "Hello", "Hallo" },
   { std::string( "ship\0ships", 10 ), std::string( "Schiff\0Schiffe", 14 ) },
   { "Menu|\004&Credits", "&Mitwirkende" },
};
static const std::string polish_header =
   "Language: pl\nPlural-Forms: nplurals=3; plural=n==1 ? 0 : n%10>=2 && "
   "n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;\n";

// Stays empty until the pack is built, which is how buildPack knows to write it only once.
static std::string pack_dir;

/* A pack holding one folder per case under "gettext/". */
static void buildPack( void )
{
   if ( !pack_dir.empty() )
      return;
   pack_dir   = testutil_tmpdir();
   auto write = [&]( const std::string &path, const std::string &data ) {
      testutil_writeFile( pack_dir + "/" + path, data );
   };
   write( "gettext/de/messages.mo", makeMo( german, false ) );
   write( "gettext/sw/messages.mo", makeMo( german, true ) );
   // This catalogue lies a folder deeper and has another file name, so finding it shows that
   // neither is fixed. Its "Moin" tells it apart from the "Hallo" of de.
   write( "gettext/de_DE/a/more.mo",
          makeMo( { { "", german_header }, { "Hello", "Moin" } }, false ) );
   // The length counts bytes, not letters: the accented letter takes two in UTF-8, giving 4 + 1 +
   // 5 + 1 + 7 = 18.
   write( "gettext/pl/pl.mo",
          makeMo( { { "", polish_header },
                    { std::string( "file\0files", 10 ),
                      std::string( "plik\0pliki\0plików", 18 ) } },
                  true ) );
   // The plural rule divides by zero, so no form can be picked for any count.
   write( "gettext/bad/bad.mo",
          makeMo( { { "", "Plural-Forms: nplurals=2; plural=n/0;\n" },
                    { std::string( "ship\0ships", 10 ),
                      std::string( "X\0Y", 3 ) } },
                  false ) );
   /* Index 2 of two forms is out of range even though a third string exists. */
   write( "gettext/idx/idx.mo",
          makeMo( { { "", "Plural-Forms: nplurals=2; plural=n;\n" },
                    { std::string( "ship\0ships", 10 ),
                      std::string( "A\0B\0C", 5 ) } },
                  false ) );
   write( "gettext/pt/pt.mo", makeMo( { { "Hello", "Olá" } }, false ) );
   write( "gettext/pt_PT/pt.mo", makeMo( { { "Hello", "Viva" } }, false ) );
   write( "gettext/README", "not a language folder" );
   // The numbers at the start of these files add up to 10 + 30 = 40, the total against which the
   // language list measures coverage.
   write( "gettext_stats/a", "10\n" );
   write( "gettext_stats/b", "30 strings\n" );

   /* Broken catalogues: none may be read outside its bytes. */
   std::string good = makeMo( german, false );
   std::string far  = good, huge = good, badstr = good;
   // Close to the largest signed 32-bit value, so adding a size to it can overflow as well as
   // leave the file.
   uint32_t    v    = 0x7ffffff0;
   memcpy( &far[12], &v, 4 );  /* source table far outside */
   memcpy( &huge[8], &v, 4 );  /* absurd string count */
   // The source table starts at byte 28 and each entry is a length followed by an offset, so 4
   // bytes further lies the first entry's offset. After sorting, that entry is the header.
   memcpy( &badstr[28 + 4], &v, 4 ); /* first string points outside */
   // Ten bytes end in the middle of the string count, which occupies bytes 8 to 11.
   write( "gettext/broken/1.mo", good.substr( 0, 10 ) );
   write( "gettext/broken/2.mo", far );
   write( "gettext/broken/3.mo", huge );
   write( "gettext/broken/4.mo", badstr );
   // The three missing bytes belong to the last translation, which now reaches past the end and
   // has lost its closing NUL.
   write( "gettext/broken/5.mo", good.substr( 0, good.size() - 3 ) );
   write( "gettext/broken/6.mo", "" );
   /* Table starts inside the file but runs past its end. */
   std::string tail = good;
   // Rounds down to a multiple of 4 that lies 17 to 20 bytes before the end. Two table entries of
   // 8 bytes still fit there, but the four entries need 32. Byte 16 of the header holds the offset
   // of the translation table.
   uint32_t    ot   = ( ( tail.size() - 4 * 4 - 1 ) / 4 ) * 4;
   memcpy( &tail[16], &ot, 4 );
   write( "gettext/broken/0.mo", tail ); /* consulted first */
}

class Gettext : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      buildPack();
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( pack_dir.c_str(), NULL, 1 ) );
   }
   void TearDown( void ) override
   {
      /* The next test starts untranslated, as the program does. */
      gettext_setLanguage( "en" );
      PHYSFS_deinit();
   }
};

/* Runs first: nothing is active yet. */
TEST_F( Gettext, AAA_NoTranslationReturnsTheInput )
{
   const char *msg = "Hello";
   // Compares pointers, not text: the very string passed in has to come back.
   EXPECT_EQ( _( msg ), msg );
   EXPECT_STREQ( n_( "ship", "ships", 2 ), "ships" );
   EXPECT_STREQ( n_( "ship", "ships", 1 ), "ship" );
   EXPECT_STREQ( p_( "Menu|", "&Credits" ), "&Credits" );
   EXPECT_STREQ( gettext_getLanguage(), "en" );
}

TEST_F( Gettext, NativeAndSwappedCataloguesAgree )
{
   // There is no de_AT folder, so that name falls back to de; sw holds the same entries in the
   // other byte order.
   for ( const char *lang : { "de_AT", "sw" } ) {
      gettext_setLanguage( lang );
      EXPECT_STREQ( _( "Hello" ), "Hallo" ) << lang;
      EXPECT_STREQ( n_( "ship", "ships", 1 ), "Schiff" ) << lang;
      EXPECT_STREQ( n_( "ship", "ships", 0 ), "Schiffe" ) << lang;
      EXPECT_STREQ( n_( "ship", "ships", 2 ), "Schiffe" ) << lang;
      EXPECT_STREQ( p_( "Menu|", "&Credits" ), "&Mitwirkende" ) << lang;
      EXPECT_STREQ( _( "Unknown" ), "Unknown" ) << lang;
      EXPECT_STREQ( n_( "cat", "cats", 3 ), "cats" ) << lang;
   }
}

TEST_F( Gettext, ThreeFormRule )
{
   gettext_setLanguage( "pl" );
   // The counts cover each branch of the Polish rule. 22 ends in 2 and 22 % 100 is at least 20, so
   // it takes form 1; 12 also ends in 2, but 12 % 100 lies between 10 and 19, so it takes form 2.
   static const struct {
      unsigned long n;
      const char   *want;
   } cases[] = { { 1, "plik" }, { 3, "pliki" }, { 12, "plików" },
                 { 22, "pliki" }, { 0, "plików" } };
   for ( const auto &c : cases )
      EXPECT_STREQ( n_( "file", "files", c.n ), c.want ) << c.n;
   EXPECT_STREQ( gettext_getLanguage(), "pl" );
}

TEST_F( Gettext, BadPluralsFallBack )
{
   // When a rule yields no usable form, the lookup moves on to the next language in the list, and
   // at the end to the caller's own text. For idx the rule is the count itself: 0 gives "A", 1
   // gives "B", and 2 is refused.
   static const struct {
      const char   *lang;
      unsigned long n;
      const char   *want;
   } cases[] = {
      { "bad", 2, "ships" },   { "bad", 1, "ship" },    { "bad:de_AT", 2, "Schiffe" },
      { "idx", 1, "B" },       { "idx", 2, "ships" },   { "idx:de_AT", 2, "Schiffe" },
      { "idx", 0, "A" },
   };
   for ( const auto &c : cases ) {
      gettext_setLanguage( c.lang );
      EXPECT_STREQ( n_( "ship", "ships", c.n ), c.want )
         << c.lang << " n=" << c.n;
   }
}

TEST_F( Gettext, FolderChoice )
{
   // A region without a folder falls back to the plain language but not to a sister region, so
   // de_AT never gives "Moin". In a list the first language that has the text wins, and unknown or
   // empty names are passed over.
   static const struct {
      const char *lang;
      const char *want;
   } cases[] = {
      { "de", "Moin" },      /* de_DE sorts after de and matches too */
      { "de_AT", "Hallo" },  { "pt_BR", "Olá" },    { "pt_PT", "Viva" },
      { "xx:de", "Moin" },   { "::pt_BR:", "Olá" }, { "zz", "Hello" },
      { "de_AT:de_DE", "Hallo" },
   };
   for ( const auto &c : cases ) {
      gettext_setLanguage( c.lang );
      EXPECT_STREQ( _( "Hello" ), c.want ) << c.lang;
   }
   gettext_setLanguage( "de_DE" );
   EXPECT_STREQ( gettext_getLanguage(), "de_DE" );
}

TEST_F( Gettext, RecordsAreReused )
{
   gettext_setLanguage( "de_AT" );
   const char *first = _( "Hello" );
   gettext_setLanguage( "pl" );
   gettext_setLanguage( "de_AT" );
   // Equal pointers show that the catalogue was neither loaded again nor freed while another
   // language was active, so texts handed out earlier stay valid.
   EXPECT_EQ( _( "Hello" ), first );
   /* Records live for the whole run, even once the pack is gone. */
   PHYSFS_unmount( pack_dir.c_str() );
   // Polish was loaded by the earlier switch, so its record answers without the pack.
   gettext_setLanguage( "pl" );
   EXPECT_STREQ( n_( "file", "files", 5 ), "plików" );
}

/* Damaged files give either the right text or the input; the sanitizer
 * guards that nothing outside a file's bytes is read. */
TEST_F( Gettext, BrokenCataloguesStayInBounds )
{
   gettext_setLanguage( "broken" );
   static const struct {
      const char   *msg, *plural;
      unsigned long n;
      const char   *translated;
   } cases[] = {
      { "Hello", NULL, 1, "Hallo" },     { "", NULL, 1, german_header.c_str() },
      { "ship", "ships", 2, "Schiffe" }, { "ship", "ships", 1, "Schiff" },
      { "zzzz", NULL, 1, "zzzz" },       { "Menu|\004&Credits", NULL, 1, "&Mitwirkende" },
   };
   for ( const auto &c : cases ) {
      // Copying into a std::string walks the result to its NUL, so every byte of it is really
      // read.
      std::string got = n_( c.msg, c.plural, c.n );
      std::string untranslated =
         ( c.plural != NULL && c.n != 1 ) ? c.plural : c.msg;
      // Either outcome passes, because which of the damaged files can still supply an entry is
      // left open.
      EXPECT_TRUE( got == untranslated || got == c.translated ) << got;
   }
}

/* Scripts look a context's message up as the engine does.  Without a
 * catalogue the message is the answer at once: no key is made of a huge
 * context or message (the key was, a copy of both, whether or not a
 * catalogue could hold it). */
TEST_F( Gettext, ScriptsLookUpAContextsMessage )
{
   lua_init();
   qlua_env    env  = qlua_newEnv( 1 );
   const char *code = "return gettext.pgettext( 'Menu|', '&Credits' ), p_( 'Menu|', '&Credits' ), "
                      "gettext.pgettext( 'Other|', '&Credits' )";
   gettext_setLanguage( "de_AT" );
   EXPECT_EQ( testenv_run( env, code ), "&Mitwirkende|&Mitwirkende|&Credits" );
   gettext_setLanguage( "en" );
   EXPECT_EQ( testenv_run( env, code ), "&Credits|&Credits|&Credits" );
   // N stays in the script environment for the calls below, hence the assertion: without it they
   // would measure nothing.
   ASSERT_EQ( testenv_run( env, "N = string.rep( '\\n', 50000000 ) return #N" ), "50000000" );
   const struct {
      const char *call, *want;
   } huge[] = { { "return #gettext.pgettext( N, 'x' )", "1" },
                { "return #p_( 'x', N )", "50000000" } };
   for ( const auto &c : huge ) {
      std::string got;
      long        rise = testutil_peakRiseKib( [&]() { got = testenv_run( env, c.call ); } );
      EXPECT_EQ( got, c.want ) << c.call;
      // A key holding a copy of N would need about 48,800 KiB, far above the 12,288 allowed here,
      // so one copy is enough to fail.
      EXPECT_LT( rise, 12 * 1024 ) << c.call << ": KiB";
   }
   lua_exit();
}

TEST_F( Gettext, LanguageListWithCoverage )
{
   LanguageOption          *opts = gettext_languageOptions();
   std::vector<std::string> names;
   for ( int i = 0; i < array_size( opts ); i++ )
      names.push_back( opts[i].language );
   std::vector<std::string> want = { "en", "bad", "broken", "de", "de_DE",
                                     "idx", "pl",  "pt",     "pt_PT", "sw" };
   // English leads the list and the folders follow in sorted order. A language whose catalogues
   // are damaged is still listed, while the plain README file is not.
   EXPECT_EQ( names, want );
   EXPECT_DOUBLE_EQ( opts[0].coverage, 1.0 );
   // The header entry counts too: the German catalogue has four entries, so its share is 4 of 40.
   EXPECT_DOUBLE_EQ( opts[3].coverage, 4. / 40. );  /* de */
   EXPECT_DOUBLE_EQ( opts[6].coverage, 2. / 40. );  /* pl, swapped */
   EXPECT_DOUBLE_EQ( opts[9].coverage, 4. / 40. );  /* sw, swapped */
   gettext_languageOptionsFree( opts );
}

TEST( GettextSystem, LanguageFromEnvironment )
{
   // The rows show the precedence: LANGUAGE outranks LC_ALL, LC_MESSAGES outranks LANG, and with
   // none of them set the answer is empty.
   static const struct {
      const char *language, *lc_all, *lc_messages, *lang;
      const char *want;
   } cases[] = {
      { "fr:de", "es", NULL, "it", "fr:de" },
      { "", "es_ES.UTF-8", NULL, "it", "es_ES.UTF-8" },
      { NULL, NULL, "pt", "it", "pt" },
      { NULL, NULL, NULL, NULL, "" },
   };
   for ( const auto &c : cases ) {
      // NULL removes the variable instead of skipping it, so a value from the row before cannot
      // leak into this one.
      auto set = []( const char *var, const char *v ) {
         if ( v != NULL )
            setenv( var, v, 1 );
         else
            unsetenv( var );
      };
      set( "LANGUAGE", c.language );
      set( "LC_ALL", c.lc_all );
      set( "LC_MESSAGES", c.lc_messages );
      set( "LANG", c.lang );
      gettext_init();
      EXPECT_STREQ( gettext_getSystemLanguage(), c.want );
   }
}

TEST( GettextSystem, LocaleFollowsTheEnvironmentButNumbersStayInTheCForm )
{
   for ( const char *var : { "LANGUAGE", "LC_MESSAGES", "LANG" } )
      unsetenv( var );
   setenv( "LC_ALL", "C.UTF-8", 1 );
   gettext_init();
   // Passing NULL only asks for the current locale. The text may be overwritten by a later
   // setlocale call, so it is checked before the next one.
   const char *ctype = setlocale( LC_CTYPE, NULL );
   ASSERT_NE( ctype, nullptr );
   EXPECT_STREQ( ctype, "C.UTF-8" );
   // Numbers must keep the point as decimal mark whatever the user's locale, as the formatting
   // below confirms.
   EXPECT_STREQ( setlocale( LC_NUMERIC, NULL ), "C" );
   char buf[16];
   snprintf( buf, sizeof( buf ), "%.1f", 0.5 );
   EXPECT_STREQ( buf, "0.5" );
   unsetenv( "LC_ALL" );
   // Starting again without the variable puts the process back into the C locale for the tests
   // that follow.
   gettext_init();
   EXPECT_STREQ( setlocale( LC_CTYPE, NULL ), "C" );
}

/*
 * Translations used as formats: one catalogue of cases, each kept or
 * refused by the conversions it asks for.
 */
static const struct {
   std::string orig, trans;
   // True if a lookup gives the translation, false if it gives the original and logs a warning.
   // Numbered arguments may change the order, and width, precision and "%%" may differ. A missing,
   // extra or differently typed argument is refused, and so is a lone percent sign.
   bool        kept;
} format_cases[] = {
   { "Welcome to %s!", "%s %s %s %n %s", false },
   { "Hello", "Hallo %s", false },
   { "Hello %s", "Hallo", false },
   { "%d credits", "%s Credits", false },
   { "%ld ton", "%d Tonne", false },
   { "%*d wide", "%d breit", false },
   { "Half", "50%", false },
   { "%s and %s", "%2$s und %2$s", false },
   { std::string( "%d ship\0%d ships", 16 ), std::string( "%d Schiff\0%s Schiffe", 20 ), false },
   { "Welcome!", "Willkommen!", true },
   { "Flight %s", "Flug %s", true },
   { "%s has %d ships", "%2$d Schiffe hat %1$s", true },
   { "%.1f%% done", "%5.1f %% fertig", true },
   { "%lu seconds", "%lu Sekunden", true },
   { "%*d wide!", "%*d breit!", true },
   { std::string( "%d gun\0%d guns", 14 ), std::string( "%d Kanone\0%d Kanonen", 20 ), true },
   { std::string( "Menu|\004Jump to %s", 17 ), "Springe nach %s", true },
};

// Writes its own pack once, with one catalogue holding all cases and a second that can stand in
// for a refused entry.
class GettextFormats : public ::testing::Test {
protected:
   static std::string dir;
   void SetUp( void ) override
   {
      if ( dir.empty() ) {
         dir = testutil_tmpdir();
         Entries e = { { "", german_header } };
         for ( const auto &c : format_cases )
            e.push_back( { c.orig, c.trans } );
         /* Forms that fit only the entry's own plural text. */
         e.push_back( { std::string( "%d mine\0%s", 10 ), std::string( "%d Mine\0%s Minen", 16 ) } );
         testutil_writeFile( dir + "/gettext/hostile/hostile.mo", makeMo( e, false ) );
         testutil_writeFile( dir + "/gettext/good/good.mo",
                             makeMo( { { "Welcome to %s!", "Salut %s!" } }, false ) );
      }
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
   }
   void TearDown( void ) override { PHYSFS_deinit(); }
};
std::string GettextFormats::dir;

TEST_F( GettextFormats, TranslationsWithOtherConversionsAreRefused )
{
   // Capturing starts before the language is chosen, so warnings are caught whether they come from
   // loading or from a lookup.
   LogCapture log;
   gettext_setLanguage( "hostile" );
   for ( const auto &c : format_cases ) {
      // Splits the original at its first NUL into message and plural; without a NUL the whole
      // string is the message.
      size_t      nul    = c.orig.find( '\0' );
      std::string plural = ( nul != std::string::npos ) ? c.orig.substr( nul + 1 ) : "";
      std::string msg    = c.orig.substr( 0, nul );
      const char *got    = ( nul != std::string::npos ) ? n_( msg.c_str(), plural.c_str(), 1 )
                                                        : _( msg.c_str() );
      // Plural entries are asked for with a count of 1, so the first form is expected. An entry is
      // refused as a whole: "%d Schiff" would fit, but its other form does not, so "%d ship" comes
      // back.
      std::string want   = c.kept ? c.trans.substr( 0, c.trans.find( '\0' ) ) : msg;
      EXPECT_EQ( got, want ) << msg;
      std::string warning = "Catalogue 'gettext/hostile/hostile.mo': the translation of '" + msg;
      EXPECT_EQ( log.contains( warning ), !c.kept ) << msg << "\n" << log.err();
   }
   /* A form checked against the entry's plural text is given only to a
    * caller with that plural text. */
   EXPECT_STREQ( n_( "%d mine", "%d mines", 2 ), "%d mines" );
   // Here the caller's plural equals the entry's, so "%s Minen" takes the same argument and may be
   // given.
   EXPECT_STREQ( n_( "%d mine", "%s", 2 ), "%s Minen" );
   /* The refused text is the original, so the program's arguments fit it. */
   char buf[64];
   snprintf( buf, sizeof( buf ), _( "Welcome to %s!" ), "Kelvaran" );
   EXPECT_STREQ( buf, "Welcome to Kelvaran!" );
   /* A later catalogue that keeps the conversions still gives its text. */
   gettext_setLanguage( "hostile:good" );
   EXPECT_STREQ( _( "Welcome to %s!" ), "Salut %s!" );
}

/* Mutated catalogues, each loaded as a language of its own: every lookup
 * gives a text inside the catalogue or the untranslated one, and a text
 * used as a format keeps the original's conversions. */
TEST( GettextFuzz, MutatedCataloguesStayInBounds )
{
   std::string dir = testutil_tmpdir();
   ASSERT_TRUE( PHYSFS_init( NULL ) );
   ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
   static const char forms[] = "%d statek\0%d statki\0%d statk\xc3\xb3w";
   // sizeof keeps the NULs between the three forms, and the subtraction drops only the one that
   // ends the array.
   Entries formats = { { "", polish_header },
                       { "Welcome to %s!", "Witaj w %s!" },
                       { std::string( "%d ship\0%d ships", 16 ), std::string( forms, sizeof( forms ) - 1 ) } };
   std::vector<std::string> seeds = fuzz_corpus( TEST_DATA_DIR "/gettext/fuzz", ".mo" );
   ASSERT_FALSE( seeds.empty() );
   for ( bool swapped : { false, true } ) {
      seeds.push_back( makeMo( german, swapped ) );
      seeds.push_back( makeMo( formats, swapped ) );
   }
   FuzzRng   rng    = fuzz_rng( "gettext" );
   const int rounds = fuzz_rounds( 2000 );
   for ( int i = 0; i < rounds; i++ ) {
      // Saved before this round draws anything, so the label of a failure holds the state from
      // which the round can be repeated.
      uint64_t    state = rng.s;
      std::string mo    = seeds[rng.below( seeds.size() )];
      // The first rounds load each seed unchanged, and mutation begins once all have had their
      // turn.
      if ( i >= (int)seeds.size() )
         mo = fuzz_mutateBytes( mo, rng );
      else
         mo = seeds[i];
      /* Records are kept for the whole run: each input is a language of its own. */
      std::string lang   = "fz" + std::to_string( i );
      std::string folder = dir + "/gettext/" + lang;
      ASSERT_TRUE( testutil_writeFile( folder + "/m.mo", mo ) );
      LogCapture quiet;
      gettext_setLanguage( lang.c_str() );
      std::string label = "round " + std::to_string( i ) + " rng " + std::to_string( state );
      // The small counts reach all three Polish forms, and the last is the largest 32-bit value,
      // which strains the arithmetic of a mutated rule.
      for ( unsigned long n : { 0ul, 1ul, 2ul, 5ul, 22ul, 4294967295ul } ) {
         // A result lies inside the catalogue or is the caller's text, at most the 5 letters of
         // "ships", so anything longer has run past its end. The bounds below add the length of
         // their own message in the same way.
         EXPECT_LE( strlen( n_( "ship", "ships", n ) ), mo.size() + 5 ) << label;
         char buf[256];
         // The returned text is used as a real format with a single argument, so a changed
         // conversion would read an argument that is not there.
         snprintf( buf, sizeof( buf ), n_( "%d ship", "%d ships", n ), (int)n );
      }
      EXPECT_LE( strlen( _( "Hello" ) ), mo.size() + 5 ) << label;
      EXPECT_LE( strlen( _( "" ) ), mo.size() ) << label;
      EXPECT_LE( strlen( p_( "Menu|", "&Credits" ) ), mo.size() + 8 ) << label;
      char buf[256];
      snprintf( buf, sizeof( buf ), _( "Welcome to %s!" ), "Kelvaran" );
      // The catalogue has been used by now, so its file can go; the folder must be empty before
      // rmdir can remove it.
      unlink( ( folder + "/m.mo" ).c_str() );
      rmdir( folder.c_str() );
      if ( ::testing::Test::HasFailure() ) {
         /* Kept for the corpus: copy it into test/data/gettext/fuzz/. */
         testutil_writeFile( dir + "/failed.mo", mo );
         break;
      }
   }
   PHYSFS_deinit();
}
