/*
 * The ship log store: creating, appending with duplicate suppression and
 * limits, deleting, listing, expiry and the save element.
 */
#include <gtest/gtest.h>
#include <libxml/xmlwriter.h>

#include <string>
#include <vector>

#include "array.h"
#include "save_element.h"
#include "shiplog.h"
#include "testutil.h"

namespace {

// Runs the log store through its public calls and checks the results in the global shipLog. Each
// test starts with the clock at 1000 and ends by clearing the store, which is why ids start again
// at 0 in the next test. Tests create logs, append by id, and read back through texts(), while
// save() and load() pass the whole store through its XML form.
class Shiplog : public ::testing::Test {
protected:
   void SetUp( void ) override { qorv_time = 1000; }
   void TearDown( void ) override { shiplog_clear(); }

   /* The texts of a log's entries, newest first. */
   std::vector<std::string> texts( int32_t id )
   {
      // Entries of all logs share one list, linked from the newest to the older ones, so they have
      // to be filtered by log id.
      std::vector<std::string> v;
      for ( ShipLogItem *it = shipLog.newest; it != NULL; it = it->older )
         if ( it->log_id == id )
            v.push_back( it->text );
      return v;
   }
   std::string save( void ) { return save_element( shiplog_save ); }
   void        load( const std::string &text ) { load_element( shiplog_load, text ); }
};

TEST_F( Shiplog, DuplicatesAtOneTimeAreDropped )
{
   int32_t a = shiplog_create( "trade", "Trade", 0, 0 );
   int32_t b = shiplog_create( "war", "War", 0, 0 );
   EXPECT_EQ( a, 0 );
   EXPECT_EQ( b, 1 );
   // Both the stored and the dropped append return 0, so only counting the entries shows that the
   // second was suppressed.
   EXPECT_EQ( shiplog_appendByID( a, "sold ore" ), 0 );
   EXPECT_EQ( shiplog_appendByID( a, "sold ore" ), 0 );
   EXPECT_EQ( shiplog_appendByID( b, "sold ore" ), 0 ); /* another log */
   EXPECT_EQ( texts( a ).size(), 1u );
   EXPECT_EQ( texts( b ).size(), 1u );
   // Suppression depends on the time as well as the text: at 1010 the same words count as a new
   // entry.
   qorv_time += 10;
   shiplog_appendByID( a, "sold ore" );
   EXPECT_EQ( texts( a ).size(), 2u );
   EXPECT_EQ( shiplog_appendByID( -1, "x" ), -1 );
}

TEST_F( Shiplog, LimitKeepsTheNewestOfThatLogOnly )
{
   int32_t a = shiplog_create( "a", "A", 0, 3 );
   int32_t b = shiplog_create( "b", "B", 0, 0 );
   // Interleaving puts entries of both logs side by side in the shared list, so trimming a must
   // pick out its own oldest entry. The fourth append drops "1" from a, while b, whose limit of 0
   // means none, keeps all four.
   for ( const char *t : { "1", "2", "3", "4" } ) {
      shiplog_appendByID( a, t );
      shiplog_appendByID( b, t );
   }
   EXPECT_EQ( texts( a ), ( std::vector<std::string>{ "4", "3", "2" } ) );
   EXPECT_EQ( texts( b ).size(), 4u );
}

TEST_F( Shiplog, CreatingAgainEmptiesOrOnlySetsTheLimit )
{
   int32_t a = shiplog_create( "a", "First", 0, 0 );
   shiplog_appendByID( a, "x" );
   // With the third argument 0 an existing log keeps its entries and title; just the limit
   // changes, here from 0 to 7.
   EXPECT_EQ( shiplog_create( "a", "Other", 0, 7 ), a );
   EXPECT_EQ( texts( a ).size(), 1u );
   EXPECT_EQ( shipLog.max_entries[0], 7 );
   // With the third argument 1 the log is emptied but keeps its id, and the title passed in is
   // again ignored.
   EXPECT_EQ( shiplog_create( "a", "Other", 1, 0 ), a );
   EXPECT_TRUE( texts( a ).empty() );
   EXPECT_STREQ( shipLog.titles[0], "First" );
   /* Without a string id the title finds the log, when emptying. */
   int32_t j = shiplog_create( NULL, "Journal", 0, 0 );
   shiplog_appendByID( j, "y" );
   EXPECT_EQ( shiplog_create( NULL, "Journal", 1, 0 ), j );
   EXPECT_TRUE( texts( j ).empty() );
}

TEST_F( Shiplog, IdsOfDeletedLogsComeBack )
{
   shiplog_create( "a", "A", 0, 0 );
   int32_t b = shiplog_create( "b", "B", 0, 0 );
   shiplog_appendByID( b, "gone" );
   shiplog_delete( b );
   EXPECT_TRUE( texts( b ).empty() );
   // The id is free again after deletion, so the new log gets 1 rather than 2.
   EXPECT_EQ( shiplog_create( "c", "C", 0, 0 ), b );
   // An id of -1 deletes every log, which frees id 0 for the next one.
   shiplog_delete( -1 );
   EXPECT_EQ( shiplog_create( "d", "D", 0, 0 ), 0 );
   // Deleted logs keep their slots: a, b, c and d make four, though just d is still alive. A slot
   // index is therefore not an id.
   EXPECT_EQ( shipLog.log_count, 4 );
}

TEST_F( Shiplog, UnknownStringIdMakesAnErrorLog )
{
   LogCapture log;
   // The text is not lost: a log with id 0 is created and the entry goes into it.
   EXPECT_EQ( shiplog_append( "nowhere", "lost" ), 0 );
   EXPECT_TRUE( log.contains( "Warning - log not found: creating it" ) );
   ASSERT_EQ( shipLog.log_count, 1 );
   EXPECT_STREQ( shipLog.titles[0], "Error Log: Please Report" );
   EXPECT_EQ( texts( 0 ), ( std::vector<std::string>{ "lost" } ) );
}

TEST_F( Shiplog, ListingGivesDatedLinesOrEmpty )
{
   int     n;
   char  **lines;
   int32_t a = shiplog_create( "a", "A", 0, 0 );
   shiplog_listLogEntries( a, &n, &lines );
   // An empty log still yields one line, so a caller showing the list has something to display.
   ASSERT_EQ( n, 1 );
   EXPECT_STREQ( lines[0], "Empty" );
   // The caller owns the lines as well as the array, so each string is freed before the array.
   for ( int i = 0; i < n; i++ )
      free( lines[i] );
   array_free( lines );

   shiplog_appendByID( a, "docked" );
   // Passing -1 instead of a log id still lists the entry made in a.
   shiplog_listLogEntries( -1, &n, &lines );
   ASSERT_EQ( n, 1 );
   EXPECT_NE( strstr( lines[0], ":  docked" ), nullptr ) << lines[0];
   for ( int i = 0; i < n; i++ )
      free( lines[i] );
   array_free( lines );
}

/* The window adds to the log of the row selected: rows must map to ids even
 * when expired logs left deleted slots behind. */
TEST_F( Shiplog, RowsNameTheirLogAfterExpiry )
{
   int32_t old  = shiplog_create( "old", "Old", 0, 0 );
   int32_t keep = shiplog_create( "keep", "Keep", 0, 0 );
   int32_t last = shiplog_create( "last", "Last", 0, 0 );
   shiplog_setRemove( old, 500 ); /* already past */
   int32_t     *ids;
   const char **titles;
   // Listing drops the expired log and gives the remaining ones newest first, so row 0 is id 2 and
   // row 1 is id 1.
   ASSERT_EQ( shiplog_listLogs( &ids, &titles ), 2 );
   EXPECT_EQ( ids[0], last );
   EXPECT_EQ( ids[1], keep );
   EXPECT_STREQ( titles[1], "Keep" );
   /* The second row is "Keep", whatever slot it sits in. */
   shiplog_appendByID( ids[1], "note" );
   EXPECT_EQ( texts( keep ), ( std::vector<std::string>{ "note" } ) );
   EXPECT_TRUE( texts( last ).empty() );
   array_free( ids );
   array_free( titles );
}

TEST_F( Shiplog, SaveDropsExpiredLogsAndRoundTrips )
{
   int32_t a    = shiplog_create( "a", "Alpha & <Omega>", 0, 4 );
   int32_t gone = shiplog_create( "gone", "Gone", 0, 0 );
   int32_t j    = shiplog_create( NULL, "Journal", 0, 0 );
   shiplog_appendByID( gone, "bye" );
   shiplog_setRemove( gone, 999 );
   // This removal time is still ahead when the clock reaches 2000, so the log must survive the
   // save, unlike the one set to 999.
   shiplog_setRemove( j, 5000 );
   shiplog_appendByID( a, "first" );
   qorv_time = 2000;
   shiplog_appendByID( a, "second" );
   shiplog_appendByID( j, "mine" );
   std::string text = save();
   EXPECT_EQ( text.find( "Gone" ), std::string::npos ) << text;
   EXPECT_EQ( text.find( "bye" ), std::string::npos );
   // Attributes appear only when set: this log has a string id and a limit but no removal time,
   // and Journal below has the reverse. Journal also keeps id 2 although log 1 was dropped.
   EXPECT_NE( text.find( "<entry id=\"0\" s=\"a\" m=\"4\">" ), std::string::npos ) << text;
   EXPECT_NE( text.find( "<entry id=\"2\" r=\"5000\">Journal</entry>" ), std::string::npos );
   EXPECT_NE( text.find( "<log id=\"0\" t=\"1000\">first</log>" ), std::string::npos );

   // Without clearing first, the checks below could pass on what was already in memory.
   shiplog_clear();
   load( text );
   EXPECT_EQ( texts( a ), ( std::vector<std::string>{ "second", "first" } ) );
   EXPECT_EQ( texts( j ), ( std::vector<std::string>{ "mine" } ) );
   EXPECT_EQ( shiplog_getID( "a" ), a );
   EXPECT_STREQ( shipLog.titles[0], "Alpha & <Omega>" );
   EXPECT_EQ( shipLog.max_entries[0], 4 );
   // The index is a slot, not an id: with the expired log gone, Journal keeps id 2 but loads into
   // slot 1.
   EXPECT_EQ( shipLog.remove_at[1], 5000 );
   EXPECT_EQ( save(), text );
}

TEST_F( Shiplog, RepeatedEntryIdLoadsTheFirstOnly )
{
   // The second entry with id 3 is skipped, and an entry or log element without an id counts as id
   // 0, so "bare" lands in "Zero".
   load( "<player><shiplog><entry id=\"3\">One</entry><entry id=\"3\">Two</entry>"
         "<entry>Zero</entry><log>bare</log></shiplog></player>" );
   ASSERT_EQ( shipLog.log_count, 2 );
   EXPECT_STREQ( shipLog.titles[0], "One" );
   EXPECT_EQ( shipLog.log_ids[1], 0 );
   EXPECT_EQ( texts( 0 ), ( std::vector<std::string>{ "bare" } ) );
}

} // namespace
