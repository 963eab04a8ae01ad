/*
 * Script module news.
 */
#include "data/qlua/testenv.h"
#include "news.h"

#include <libxml/parser.h>

#include <fstream>
#include <sstream>
#include <vector>

// Tests the news script module together with the article list it fills in C. Snippets add, bind,
// fetch and remove articles through run(), and the tests then inspect the same articles through
// news_list or news_get(). The list ends in an article whose faction is NULL, so the loops here
// stop there and not at a NULL pointer. SetUp fixes the game time at 777, which makes the default
// date of an article predictable, and builds a fresh list for each test.
class QluaNewsTest : public LuaEnvTest {
protected:
   void SetUp() override
   {
      LuaEnvTest::SetUp();
      news_init();
      qorv_time = 777;
   }
   void TearDown() override
   {
      news_exit();
      LuaEnvTest::TearDown();
   }
};

TEST_F( QluaNewsTest, AddWithDefaultsAndDates )
{
   qlua_env env = stdEnv( 1 );
   EXPECT_EQ( run( env, "local a = news.add('Generic', 'Title', 'Body')\n"
                        "return a:title(), a:desc(), a:faction(), a:date()" ),
              "Title|Body|Generic|777" );
   // The end article has no faction, so this shows that the head of the list is a real article.
   ASSERT_NE( news_list->faction, nullptr );
   // The removal date an article gets when the script gives none.
   EXPECT_EQ( news_list->date_to_rm, 50000000000000LL );
   // The fourth argument is the date of removal and the fifth the date of the article, so 100 goes
   // to date_to_rm and 50 to date.
   EXPECT_EQ( run( env, "local a = news.add('Generic', 'Dated', 'x', 100, 50)\n"
                        "return a:date()" ),
              "50" );
   // Ids count from 1 in the order of adding, so this is the second article of the test.
   news_t *n = news_get( 2 );
   ASSERT_NE( n, nullptr );
   EXPECT_EQ( n->date_to_rm, 100 );
}

TEST_F( QluaNewsTest, TableFormAddsEachInnerTable )
{
   qlua_env env = stdEnv( 1 );
   // The inner table with a single field is skipped without an error, and the two before it are
   // still added.
   EXPECT_EQ( run( env, "news.add({ {'Generic', 'One', 'first', 300, 200},\n"
                        "           {'Concord', 'Two', 'second'},\n"
                        "           {'broken'} })\n"
                        "return #news.get()" ),
              "2" );
   news_t *one = news_get( 1 );
   ASSERT_NE( one, nullptr );
   EXPECT_STREQ( one->title, "One" );
   EXPECT_EQ( one->date_to_rm, 300 );
   EXPECT_EQ( one->date, 200 );
}

TEST_F( QluaNewsTest, GetByTagDateAndText )
{
   qlua_env env = stdEnv( 1 );
   // A number selects by article date: 20 finds b and c. A text matches a tag or a faction: 'war'
   // finds the two bound articles, with c before a, and 'Concord' finds c. bind hands back the tag
   // it was given.
   EXPECT_EQ( run( env, "local a = news.add('Generic', 'A', 'a', 900, 10)\n"
                        "local b = news.add('Generic', 'B', 'b', 900, 20)\n"
                        "local c = news.add('Concord', 'C', 'c', 900, 20)\n"
                        "news.bind({a, c}, 'war')\n"
                        "local t = news.get('war')\n"
                        "local d = news.get(20)\n"
                        "return #t, t[1] == c, t[2] == a, #d, #news.get('Concord'),\n"
                        "       news.bind(b, 'peace'), #news.get('peace')" ),
              "2|true|true|2|1|peace|1" );
   EXPECT_EQ( run( env, "return news.get(true)" ), "ERR: Invalid parameter for newsL_get." );
}

TEST_F( QluaNewsTest, RemovedHandlesAreOld )
{
   qlua_env env = stdEnv( 1 );
   // a is a global on purpose, so that the handle lives on into the next snippet of this
   // environment.
   EXPECT_EQ( run( env, "a = news.add('Generic', 'A', 'a')\n"
                        "news.rm(a)\n"
                        "return #news.get()" ),
              "0" );
   EXPECT_EQ( run( env, "return a:title()" ), "ERR: Article is old" );
}

TEST_F( QluaNewsTest, ReadOnlyEnvironmentsCannotChangeTheNews )
{
   qlua_env rw = stdEnv( 1 );
   qlua_env ro = stdEnv( 0 );
   EXPECT_EQ( run( rw, "a = news.add('Generic', 'A', 'a')" ), "" );
   EXPECT_EQ( run( ro, "news.add('Generic', 'B', 'b')" ),
              "ERR: t:1: Cannot call newsL_add in read-only environment." );
   // Fetching works in a read-only environment, so the error is raised by the removal itself.
   EXPECT_EQ( run( ro, "news.rm(news.get()[1])" ),
              "ERR: t:1: Cannot call newsL_rm in read-only environment." );
   EXPECT_EQ( run( ro, "news.bind(news.get()[1], 'x')" ),
              "ERR: t:1: Cannot call newsL_bind in read-only environment." );
   // The count is still 1, so none of the refused calls changed the list.
   EXPECT_EQ( run( ro, "return #news.get()" ), "1" );
}

TEST_F( QluaNewsTest, BadArgumentsOnlyWarn )
{
   qlua_env   env = stdEnv( 1 );
   LogCapture log;
   EXPECT_EQ( run( env, "return news.add('Generic', {})" ), "" );
   EXPECT_TRUE( log.contains( "Bad arguments, use addArticle" ) );
   EXPECT_EQ( run( env, "local a = news.add('Generic', 'A', 'a')\nreturn news.bind(a, {})" ), "" );
   EXPECT_TRUE( log.contains( "2nd argument is invalid, use a string" ) );
   // A wrong value in place of the article does raise an error, unlike the bad arguments above.
   EXPECT_NE( run( env, "return news.title(5)" ).find( "ERR: " ), std::string::npos );
}

/* The pack's news event stocks a wire for every faction and "Generic". */
TEST_F( QluaNewsTest, PackNewsWiresCoverEveryFaction )
{
   std::ifstream     in( KELVARAN_SOURCE_DIR "/dat/events/news.lua" );
   std::stringstream code;
   code << in.rdbuf();
   // A file that cannot be opened gives an empty text here, which would otherwise run without any
   // error.
   ASSERT_FALSE( code.str().empty() );
   qlua_env env = stdEnv( 1 );
   ASSERT_EQ( run( env, "evt = { finish = function() end }" ), "" );
   ASSERT_EQ( run( env, code.str() ), "" );
   ASSERT_EQ( run( env, "create()" ), "" );

   std::vector<std::string> factions = { "Generic" };
   xmlDocPtr doc = xmlParseFile( KELVARAN_SOURCE_DIR "/dat/faction.xml" );
   ASSERT_NE( doc, nullptr );
   // Collects the name element of each faction. The type check skips the text nodes that libxml
   // keeps for the white space between elements.
   for ( xmlNodePtr f = xmlDocGetRootElement( doc )->children; f != NULL; f = f->next )
      for ( xmlNodePtr c = f->children; c != NULL; c = c->next )
         if ( c->type == XML_ELEMENT_NODE && strcmp( (const char *)c->name, "name" ) == 0 )
            factions.push_back( (const char *)c->children->content );
   // The names were copied into strings, so the document can go.
   xmlFreeDoc( doc );
   // Needs "Generic" and at least two names from the file, or the loop below would prove little.
   ASSERT_GT( factions.size(), 2u );
   for ( const std::string &f : factions ) {
      int n = 0;
      for ( news_t *a = news_list; a != NULL && a->faction != NULL; a = a->next )
         if ( f == a->faction ) {
            n++;
            EXPECT_EQ( a->date, 777 );
            EXPECT_GT( a->date_to_rm, 777 );
            // Every wire story carries its faction in its tag, for example "wire: Generic".
            EXPECT_EQ( std::string( a->tag ), "wire: " + f );
         }
      EXPECT_EQ( n, 2 ) << f;
   }
   /* Landing again adds nothing while the stories run. */
   int before = 0, after = 0;
   // The first create() has added its stories at this point, and time stands still at 777, so none
   // of them has run out when it is called again.
   for ( news_t *a = news_list; a->faction != NULL; a = a->next )
      before++;
   ASSERT_EQ( run( env, "create()" ), "" );
   for ( news_t *a = news_list; a->faction != NULL; a = a->next )
      after++;
   EXPECT_EQ( after, before );
}
