/*
 * Running events: triggers with chance, uniqueness and conditions,
 * creation by name, ending, and the saved form.
 */
#include <libxml/xmlwriter.h>

#include "data/hook/campaign.h"
#include "qxml.h"

using EventTest = CampaignTest;

TEST_F( EventTest, Triggers )
{
   /* Unique events start once; others every time; false conditions never. */
   events_trigger( EVENT_TRIGGER_LOAD );
   events_trigger( EVENT_TRIGGER_LOAD );
   events_trigger( EVENT_TRIGGER_ENTER );
   events_trigger( EVENT_TRIGGER_ENTER );
   EXPECT_EQ( trace(), "greet;crowd;crowd;" );
   EXPECT_EQ( array_size( event_active ), 3 );
}

TEST_F( EventTest, FinishingAndRemoving )
{
   events_trigger( EVENT_TRIGGER_LOAD );
   unsigned int id = event_active[0].id;
   trace();
   raise( "stop" );
   EXPECT_EQ( trace(), "evstop;" );
   EXPECT_EQ( event_get( id ), nullptr );
   /* Finished properly and unique: never again. */
   events_trigger( EVENT_TRIGGER_LOAD );
   EXPECT_EQ( array_size( event_active ), 0 );

   LogCapture log;
   event_remove( id );
   EXPECT_TRUE( log.contains( "not valid." ) );
}

TEST_F( EventTest, EventsThatCannotStartAreNotLeftRunning )
{
   LogCapture   log;
   unsigned int id = 0;
   EXPECT_EQ( event_create( event_dataID( "Syntax" ), &id ), -1 );
   EXPECT_TRUE( log.contains( "Error loading event file: events/syntax.lua" ) );
   EXPECT_EQ( array_size( event_active ), 0 );
   EXPECT_EQ( id, 0u );
   /* A failing create drops the event with the hook it had set. */
   EXPECT_EQ( event_create( event_dataID( "Failing" ), &id ), -1 );
   EXPECT_TRUE( log.contains( "Event 'Failing' -> 'create':" ) );
   EXPECT_EQ( array_size( event_active ), 0 );
   EXPECT_EQ( id, 0u );
   trace();
   raise( "ping" );
   EXPECT_EQ( trace(), "" );
   EXPECT_EQ( event_dataID( "Missing" ), -1 );
   EXPECT_TRUE( log.contains( "No event data found matching name 'Missing'." ) );
}

TEST_F( EventTest, StartFromScripts )
{
   EXPECT_EQ( console( "assert( kelv.eventStart( 'Greeter' ) )\n"
                       "assert( not kelv.eventStart( 'Nope' ) )\n"
                       "assert( not kelv.eventStart( 'Failing' ) )\n"
                       "assert( not kelv.eventStart( 'Syntax' ) )" ),
              "" );
   EXPECT_EQ( trace(), "greet;" );
   EXPECT_EQ( readOnly( "kelv.eventStart( 'Greeter' )" ),
              "t:1: Cannot call kelvL_eventStart in read-only environment." );
}

TEST_F( EventTest, SavedEventsReadBack )
{
   events_trigger( EVENT_TRIGGER_LOAD );  /* Saved, with hooks. */
   events_trigger( EVENT_TRIGGER_ENTER ); /* Not saved. */
   unsigned int id = event_active[0].id;
   unsigned int claimer = 0;
   event_create( event_dataID( "Claimer" ), &claimer );
   event_get( claimer )->save = 1;

   std::string xml = saveXml( []( xmlTextWriterPtr w ) {
      events_saveActive( w );
      hook_save( w );
   } );
   EXPECT_EQ( xml.find( "Crowd" ), std::string::npos );
   EXPECT_NE( xml.find( "<sys>Beta</sys>" ), std::string::npos );

   xmlDocPtr doc = xmlReadMemory( xml.data(), (int)xml.size(), "s", NULL,
                                  XML_PARSE_NOBLANKS );
   ASSERT_NE( doc, nullptr );
   hook_cleanup();
   claim_clear();
   events_loadActive( xmlDocGetRootElement( doc )->children );
   hook_load( xmlDocGetRootElement( doc )->children );
   xmlFreeDoc( doc );
   trace();
   ASSERT_NE( event_get( id ), nullptr );
   EXPECT_TRUE( event_get( id )->save );
   /* The claim came back active. */
   EXPECT_TRUE( claim_isClaimed( 1 ) );
   raise( "ping" );
   EXPECT_EQ( trace(), "evping:hello;" );

   /* An event without hooks is dropped. */
   hook_rmOwner( HOOK_TYPE_EVENT, claimer );
   LogCapture log;
   events_checkHooks();
   EXPECT_EQ( event_get( claimer ), nullptr );
   EXPECT_TRUE( log.contains( "Detected event 'Claimer' without any hooks" ) );
}

TEST_F( EventTest, ScriptsSeeEveryCampaignModule )
{
   unsigned int id = 0;
   ASSERT_EQ( event_create( event_dataID( "Inspector" ), &id ), 0 );
   EXPECT_EQ( trace(), "evt modules:;" );
   ASSERT_NE( event_get( id ), nullptr );
   EXPECT_EQ( lacksSets( event_get( id )->env ), "" );
}

/* An event's calls are held to the missions' and events' share of the
 * scripts' memory (see QluaTest.AMissionsHoldLeavesThePacksScriptsRoom). */
TEST_F( EventTest, EventsAreHeldToTheirShareOfTheScriptsMemory )
{
   unsigned int id = 0;
   ASSERT_EQ( event_create( event_dataID( "Inspector" ), &id ), 0 );
   ASSERT_NE( event_get( id ), nullptr );
   qlua_env env = event_get( id )->env;
   EXPECT_NE( errorIn( env, "return data.new( 118e6, 'number' )" )
                 .find( "that missions and events may hold" ),
              std::string::npos );
}

TEST_F( EventTest, RunawayScriptsAreStoppedAndTheGameGoesOn )
{
   LogCapture   log;
   unsigned int id = 0;
   ASSERT_EQ( event_create( event_dataID( "Runaway" ), &id ), 0 );
   /* A hook that never returns is stopped; the event and its other hooks live on. */
   raise( "spin" );
   EXPECT_EQ( trace(), "spin;" );
   EXPECT_TRUE( log.contains( "Event 'Runaway' -> 'onspin': events/runaway.lua:" ) );
   EXPECT_TRUE( log.contains( "Script 'events/runaway.lua' was stopped in 'onspin': "
                              "it ran past its budget of 20000000 instructions." ) );
   raise( "ping" );
   EXPECT_EQ( trace(), "runaway alive;" );
   ASSERT_NE( event_get( id ), nullptr );

   /* A create that never returns is a create that failed. */
   EXPECT_EQ( console( "kelv.cache().spin_create = true" ), "" );
   unsigned int id2 = 0;
   EXPECT_EQ( event_create( event_dataID( "Runaway" ), &id2 ), -1 );
   EXPECT_TRUE( log.contains( "Event 'Runaway' -> 'create':" ) );
   EXPECT_TRUE( log.contains( "was stopped in 'create': it ran past its budget" ) );
   EXPECT_EQ( id2, 0u );
}

/*
 * An event that puts a never-ending function where the engine itself could
 * call it: value finalizers, its environment's metatable, a kept table's
 * metatable.  The engine's own accesses run no script code, so running the
 * event's hooks and saving it all return, and the event lives on.
 */
TEST_F( EventTest, HijackedMetatablesNeverRunFromTheEngine )
{
   for ( const char *hijack :
         { "data_gc", "file_gc", "env_index", "env_newindex", "kept_table" } ) {
      SCOPED_TRACE( hijack );
      int status = testutil_runBounded(
         [&]() {
            LogCapture quiet;
            if ( console( std::string( "kelv.cache().hijack = '" ) + hijack + "'" ) != "" )
               return 10;
            unsigned int id = 0;
            if ( event_create( event_dataID( "Hijacker" ), &id ) != 0 )
               return 11;
            event_get( id )->save = 1;
            /* Looks up a function the event lacks, sets the event's handle anew. */
            raise( "nowhere" );
            raise( "ping" );
            std::string xml = saveXml( []( xmlTextWriterPtr w ) { events_saveActive( w ); } );
            if ( xml.find( "Hijacker" ) == std::string::npos )
               return 12;
            return ( trace() == "hijacker alive;" ) ? 0 : 13;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: the game froze";
   }
}
