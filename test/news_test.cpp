/*
 * News articles: ordering, removal, gathering the news text by faction and
 * date, and the "news" save element with its escaping.
 */
#include <libxml/xmlwriter.h>

#include <string>
#include <vector>

#include "data/qlua/testenv.h"
#include "faction.h"
#include "news.h"
#include "save_element.h"

namespace {

const char *PACK = TEST_DATA_DIR "/unidiff/pack";

// Mounts a small pack, loads its factions and starts an empty news list for each test, then undoes
// it in reverse. The pack must be mounted before factions_load reads from it. The clock stands at
// 1000, which decides which articles have expired.
class News : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      PHYSFS_mount( PACK, NULL, 1 );
      factions_load();
      news_init();
      qorv_time = 1000;
   }
   void TearDown() override
   {
      news_exit();
      factions_free();
      PHYSFS_unmount( PACK );
      LuaEnvTest::TearDown();
   }
   // The walk goes on to the null pointer, so the list's end marker shows up as a final 0.
   std::vector<int> ids( void )
   {
      std::vector<int> v;
      for ( news_t *n = news_list; n != NULL; n = n->next )
         v.push_back( n->id );
      return v;
   }
   std::string save( void ) { return save_element( news_saveArticles ); }
   void        load( const std::string &text ) { load_element( news_loadArticles, text ); }
};

TEST_F( News, LatestFirstAndNewestOfADateFirst )
{
   int a = new_article( "A", "a", "Generic", 5, 100 )->id;
   int b = new_article( "B", "b", "Generic", 9, 100 )->id;
   int c = new_article( "C", "c", "Generic", 9, 100 )->id;
   int d = new_article( "D", "d", "Generic", 7, 100 )->id;
   // Dates fall from 9 to 5. B and C share date 9, and C, added later, goes in front.
   EXPECT_EQ( ids(), ( std::vector<int>{ c, b, d, a, 0 } ) );
}

TEST_F( News, RemovalNeverTakesTheEndMarker )
{
   LogCapture log;
   EXPECT_EQ( free_article( 0 ), -1 );
   EXPECT_TRUE( log.contains( "Last article, do not remove" ) );
   int a = new_article( "A", "a", "Generic", 5, 100 )->id;
   // An unknown id is refused with a different message from the one for the marker.
   EXPECT_EQ( free_article( 77 ), -1 );
   EXPECT_TRUE( log.contains( "Article to remove not found" ) );
   EXPECT_EQ( free_article( a ), 0 );
   EXPECT_EQ( ids(), ( std::vector<int>{ 0 } ) );
   EXPECT_EQ( news_get( a ), nullptr );
}

TEST_F( News, GatheringFiltersByFactionAndDropsExpired )
{
   // The removal date equals the present time of 1000, and that already counts as expired.
   new_article( "Old", "gone", "Generic", 10, 1000 ); /* removal date reached */
   // Date 0 means undated, so the text follows the title directly. "All", dated 30, gets a date
   // and a colon before its text.
   new_article( "Local", "concord only", "Concord", 0, 5000 );
   new_article( "Far", "raiders only", "Raiders", 20, 5000 );
   new_article( "All", "everyone", "Generic", 30, 5000 );
   generate_news( faction_get( "Concord" ) );
   std::string text = news_text();
   EXPECT_NE( text.find( " Local \nconcord only#0\n\n" ), std::string::npos ) << text;
   EXPECT_NE( text.find( " All \n" ), std::string::npos );
   EXPECT_NE( text.find( ": everyone#0" ), std::string::npos ); /* dated */
   EXPECT_EQ( text.find( "raiders" ), std::string::npos );
   EXPECT_EQ( text.find( "gone" ), std::string::npos );
   // Local, Far and All remain, plus the end marker. The Raiders article was only left out of the
   // text, not deleted.
   EXPECT_EQ( ids().size(), 4u ); /* "Old" was removed */

   // With no faction given, only Generic articles are gathered.
   generate_news( -1 );
   text = news_text();
   EXPECT_EQ( text.find( "Local" ), std::string::npos );
   EXPECT_NE( text.find( "All" ), std::string::npos );

   // Starting over empties the list, but the text changes only when it is generated again.
   news_init();
   generate_news( -1 );
   EXPECT_STREQ( news_text(), "\n\nSorry, no news today\n\n\n" );
}

TEST_F( News, EveryCharacterSurvivesASave )
{
   // The title holds both a real escape byte and the four literal characters \027, which must not
   // turn into each other when loaded.
   const std::string title = "Esc\x1b[1m \\027 back\\slash \"quoted\" <tag> & amp";
   const std::string desc  = "Line one\nLine two\ttabbed\r\x01 #rred#0 \\n caf\xc3\xa9";
   news_t           *n     = new_article( title.c_str(), desc.c_str(), "Concord", 123, 4567 );
   n->tag                  = strdup( "tagged" );
   new_article( "Plain", "text", "Generic", 0, 99 );
   std::string text = save();
   // Codes are three decimal digits: the escape byte, 27, becomes \027 and a backslash, 92,
   // becomes \092. The literal \027 is therefore written \092027 and reads back as text.
   EXPECT_NE( text.find( "Esc\\027[1m \\092027" ), std::string::npos ) << text;

   load( text );
   std::vector<news_t *> v;
   // The end marker has no faction, which ends the loop before it.
   for ( news_t *a = news_list; a != NULL && a->faction != NULL; a = a->next )
      v.push_back( a );
   ASSERT_EQ( v.size(), 2u );
   EXPECT_EQ( v[0]->title, title );
   EXPECT_EQ( v[0]->desc, desc );
   EXPECT_STREQ( v[0]->faction, "Concord" );
   EXPECT_STREQ( v[0]->tag, "tagged" );
   EXPECT_EQ( v[0]->date, 123 );
   EXPECT_EQ( v[0]->date_to_rm, 4567 );
   // An article saved without a tag must come back with a null one, not an empty string.
   EXPECT_EQ( v[1]->tag, nullptr );
   EXPECT_EQ( save(), text );
}

TEST_F( News, LoadingKeepsIdsAndContinuesAfterTheLargest )
{
   LogCapture log;
   // The third article has no desc and is refused with a warning. The other two are stored by
   // date, so id 7 of date 6 comes before id 41 of date 5.
   load( "<s><news>"
         "<article title=\"t\" desc=\"d\" faction=\"Generic\" date=\"5\" date_to_rm=\"9\" id=\"41\"/>"
         "<article title=\"u\" desc=\"e\" faction=\"Generic\" date=\"6\" date_to_rm=\"9\" id=\"7\"/>"
         "<article title=\"v\" faction=\"Generic\" date=\"6\" date_to_rm=\"9\" id=\"50\"/>"
         "</news></s>" );
   EXPECT_TRUE( log.contains( "[news_parseArticle]" ) );
   EXPECT_TRUE( log.contains( "desc" ) );
   EXPECT_EQ( ids(), ( std::vector<int>{ 7, 41, 0 } ) );
   // The next id is 41 + 1. The refused article's 50 does not count.
   EXPECT_EQ( new_article( "n", "n", "Generic", 1, 2 )->id, 42 );
}

TEST_F( News, ArticlesOfOneDateKeepTheirOrderThroughASave )
{
   new_article( "A", "a", "Generic", 5, 100 );
   new_article( "B", "b", "Generic", 9, 100 );
   new_article( "C", "c", "Generic", 9, 100 );
   new_article( "D", "d", "Generic", 9, 100 );
   std::vector<int> before = ids();
   std::string      text   = save();
   load( text );
   // A new article goes in front of others of its date, so adding the saved ones one by one in
   // file order would turn D, C, B into B, C, D. Saving and loading together must make up for
   // that.
   EXPECT_EQ( ids(), before );
   EXPECT_EQ( save(), text );
}

TEST_F( News, OldSavesWithEscapeDigitsStillRead )
{
   // Only a complete code for a usable character is decoded. \c has no digits, \99 has only two,
   // and \000 would end the string, so all three stay as written.
   char *s = get_fromclean( "a\\027b\\c\\000d\\99" );
   // The literal is split because b is a hex digit and would otherwise be read as part of \x1b.
   EXPECT_STREQ( s, "a\x1b"
                    "b\\c\\000d\\99" );
   // The caller owns the returned string.
   free( s );
}

} // namespace

#include "toolkit_fixture.h"

namespace {

class NewsPanel : public Toolkit {
protected:
   void TearDown( void ) override
   {
      // The toolkit goes first, since its window still shows the news that news_exit frees.
      Toolkit::TearDown();
      news_exit();
   }
};

TEST_F( NewsPanel, StartsAThirdInScrollsAndDrags )
{
   news_init();
   qorv_time = 10;
   new_article( "Headline", "Some news #rin red#0 for everyone.", "Generic", 0, 100 );
   generate_news( -1 );
   unsigned int wid = window_createFlags( "wdwNews", "", 0, 0, 600, 400, 0 );
   news_widget( wid, -20, -40, 400, 300 );
   // The text starts a third of the panel's height down: 300 / 3 = 100.
   EXPECT_DOUBLE_EQ( news_scroll(), 100. );

   SDL_Event e{};
   e.type    = SDL_MOUSEWHEEL;
   e.wheel.y = -1;
   EXPECT_EQ( news_mouse( wid, &e, 50, 50, 400, 300, 0, 0, NULL ), 1 );
   // One wheel step down adds 100, and the step up further on takes it off again.
   EXPECT_DOUBLE_EQ( news_scroll(), 200. );
   e.wheel.y = 1;
   // x = 500 is beyond the panel's width of 400, so the event is not taken and the scroll stays at
   // 200.
   EXPECT_EQ( news_mouse( wid, &e, 500, 50, 400, 300, 0, 0, NULL ), 0 ); /* outside */
   EXPECT_EQ( news_mouse( wid, &e, 50, 50, 400, 300, 0, 0, NULL ), 1 );
   EXPECT_DOUBLE_EQ( news_scroll(), 100. );

   e.type = SDL_MOUSEBUTTONDOWN;
   EXPECT_EQ( news_mouse( wid, &e, 50, 50, 400, 300, 0, 0, NULL ), 1 );
   e.type = SDL_MOUSEMOTION;
   EXPECT_EQ( news_mouse( wid, &e, 50, 60, 400, 300, 0, 30, NULL ), 0 );
   // Dragging by 30 lowers the scroll by the same amount: 100 - 30 = 70.
   EXPECT_DOUBLE_EQ( news_scroll(), 70. );
   e.type = SDL_MOUSEBUTTONUP;
   // A release far outside the panel must still end the drag, or the next motion would go on
   // scrolling.
   EXPECT_EQ( news_mouse( wid, &e, 900, 900, 400, 300, 0, 0, NULL ), 0 );
   e.type = SDL_MOUSEMOTION;
   news_mouse( wid, &e, 50, 60, 400, 300, 0, 30, NULL );
   EXPECT_DOUBLE_EQ( news_scroll(), 70. );

   /* The panel is black with white text, 20 from the window's right and
    * 40 from its top. */
   toolkit_render();
   glFinish();
   int lit = 0, dark = 0;
   for ( int y = 0; y < 300; y += 2 )
      for ( int x = 0; x < 400; x += 2 ) {
         // The panel's left edge is 600 - 20 - 400 = 180 and its lower edge 400 - 40 - 300 = 60.
         Rgb p = pixel( 180 + x, 60 + y );
         if ( p.r > 200 && p.g > 200 && p.b > 200 )
            lit++;
         else if ( p.r < 20 && p.g < 20 && p.b < 20 )
            dark++;
      }
   EXPECT_GT( lit, 10 );
   // Pixels between the two limits, such as the soft edges of letters, count as neither.
   EXPECT_GT( dark, lit * 5 );
}

} // namespace
