/*
 * Tech groups: resolving items against the catalogues, nested collection,
 * name look-ups and the refusal of groups that would contain themselves.
 */
#include <gtest/gtest.h>
#include <physfs.h>

#include <string>
#include <vector>

#include "array.h"
#include "commodity.h"
#include "outfit.h"
#include "ship.h"
#include "tech.h"
#include "testutil.h"

// Loads a small pack of tech groups against hand-made catalogues and checks what the groups
// resolve to, collect and refuse. Each test calls load with the pack it needs; the catalogues and
// the log capture must be in place before tech_load, which looks names up and warns while it
// parses. Group items refer to other groups by index into tech_groups, and collection follows
// those references. TearDown frees the groups, the catalogues and the capture.
class TechTest : public ::testing::Test {
protected:
   LogCapture *log = nullptr;

   // Returns void because the ASSERT macros leave the function they stand in with a plain return.
   void load( const char *pack )
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      std::string dir = std::string( TEST_DATA_DIR "/tech/" ) + pack;
      ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
      outfit_stack = array_create( Outfit );
      for ( const char *n : { "Laser", "Mass Driver" } ) {
         // Used at once and not kept: the next array_grow may move the array.
         Outfit *o = &array_grow( &outfit_stack );
         *o        = Outfit{};
         o->name   = strdup( n );
      }
      ship_stack                 = array_create( Ship );
      array_grow( &ship_stack )  = Ship{};
      ship_stack[0].name         = strdup( "Gull" );
      commodity_stack            = array_create( Commodity );
      for ( const char *n : { "Food", "Ore" } ) {
         Commodity *c = &array_grow( &commodity_stack );
         *c           = Commodity{};
         c->name      = strdup( n );
      }
      log = new LogCapture;
      ASSERT_EQ( tech_load(), 0 );
   }
   void TearDown( void ) override
   {
      tech_free();
      // The names came from strdup in load, so each is freed before the array that holds its
      // pointer.
      for ( int i = 0; i < array_size( outfit_stack ); i++ )
         free( outfit_stack[i].name );
      array_free( outfit_stack );
      outfit_stack = NULL;
      free( ship_stack[0].name );
      array_free( ship_stack );
      ship_stack = NULL;
      for ( int i = 0; i < array_size( commodity_stack ); i++ )
         free( commodity_stack[i].name );
      array_free( commodity_stack );
      commodity_stack = NULL;
      delete log;
      PHYSFS_deinit();
   }
   // Gives the first group of that name, which matters for a pack that repeats one, such as
   // "Core"; NULL when there is none.
   const TechGroup *group( const char *name )
   {
      for ( int i = 0; i < array_size( tech_groups ); i++ )
         if ( strcmp( tech_groups[i].name, name ) == 0 )
            return &tech_groups[i];
      return NULL;
   }
   /* The names collected of one kind, in order. */
   template <typename T>
   std::vector<std::string> names( TechItemType type, const TechGroup *g )
   {
      std::vector<std::string> out;
      // Passing NULL starts a new list, which the caller must free. Its entries are untyped, so T
      // has to be the struct that belongs to type. A group with nothing of that kind yields NULL,
      // which counts as size 0 here.
      void                   **list = tech_addGroupItem( NULL, type, g );
      for ( int i = 0; i < array_size( list ); i++ )
         out.push_back( ( (const T *)list[i] )->name );
      array_free( list );
      return out;
   }
};

using Names = std::vector<std::string>;

TEST_F( TechTest, ResolvesItemsByKind )
{
   load( "ok" );
   ASSERT_EQ( array_size( tech_groups ), 4 );
   const TechGroup *arms = group( "Arms" );
   ASSERT_EQ( array_size( arms->items ), 6 );
   /* A group wins over an outfit of the same name. */
   const TechItemType kinds[] = { TECH_TYPE_OUTFIT, TECH_TYPE_GROUP, TECH_TYPE_GROUP,
                                  TECH_TYPE_SHIP, TECH_TYPE_COMMODITY, TECH_TYPE_OUTFIT };
   for ( int i = 0; i < 6; i++ )
      EXPECT_EQ( arms->items[i].type, kinds[i] ) << i;
   // A group item stores its target's index in tech_groups, so the order of loading matters.
   EXPECT_EQ( arms->items[1].u.grp, 1 );

   // Each bad node is reported and skipped while the load itself still succeeds; the newline added
   // below makes sure that a message ends where expected.
   const char *warnings[] = {
      "[tech_parseNodeData] Group item 'Nowhere' not found in tech group 'Basic'.",
      "[tech_parseNodeData] Outfit item 'Nothing' not found in tech group 'Basic'.",
      "[tech_parseNodeData] Ship item 'Nothing' not found in tech group 'Basic'.",
      "[tech_parseNodeData] Commodity item 'Nothing' not found in tech group 'Basic'.",
      "[tech_parseNodeData] Tech group 'Basic' has an item without a value.",
      "[tech_parseNodeData] Tech group 'Basic' has unknown node 'thing'.",
      "[tech_parseNodeData] Generic item 'Unheard Of' not found in tech group 'Basic'",
   };
   for ( const char *w : warnings )
      EXPECT_TRUE( log->contains( std::string( "Warning: " ) + w + "\n" ) ) << w;
   /* An unknown type is ignored silently. */
   EXPECT_EQ( array_size( group( "Basic" )->items ), 1 );
}

TEST_F( TechTest, CollectsNestedOnceDepthFirst )
{
   load( "ok" );
   const TechGroup *arms = group( "Arms" );
   /* Own items first, then each nested group's; the laser only once. */
   EXPECT_EQ( names<Outfit>( TECH_TYPE_OUTFIT, arms ), ( Names{ "Laser", "Mass Driver" } ) );
   EXPECT_EQ( names<Ship>( TECH_TYPE_SHIP, arms ), ( Names{ "Gull" } ) );
   /* Both "Core" elements fill the first group of that name. */
   EXPECT_EQ( names<Commodity>( TECH_TYPE_COMMODITY, arms ), ( Names{ "Food", "Ore" } ) );
   // Nothing found gives NULL rather than an empty array, so there is nothing to free.
   EXPECT_EQ( tech_addGroupItem( NULL, TECH_TYPE_SHIP, group( "Basic" ) ), nullptr );

   /* A group pointer (combined searches) nests like a group. */
   TechGroup combined = {};
   // The combined group is not part of tech_groups, so its item holds a pointer to the other group
   // instead of an index.
   TechItem *item     = tech_itemGrow( &combined );
   item->type         = TECH_TYPE_GROUP_POINTER;
   item->u.grpptr     = group( "Basic" );
   EXPECT_EQ( names<Commodity>( TECH_TYPE_COMMODITY, &combined ), ( Names{ "Food" } ) );
   // Only the item array belongs to this group; "Basic" stays with tech_groups.
   array_free( combined.items );
}

TEST_F( TechTest, NamesAndAddedGroups )
{
   load( "ok" );
   const TechGroup *arms = group( "Arms" );
   // The names of directly listed groups count as items too, which is why "Core" and "Basic" are
   // found.
   for ( const char *n : { "Laser", "Core", "Basic", "Gull", "Food", "Mass Driver" } )
      EXPECT_TRUE( tech_hasItem( arms, n ) ) << n;
   /* Nested groups are not searched. */
   EXPECT_FALSE( tech_hasItem( arms, "Ore" ) );

   // Zeroed, so that the item array starts as NULL, and on the heap because tech_groupDestroy
   // disposes of the group at the end.
   TechGroup *planet = (TechGroup *)calloc( 1, sizeof( TechGroup ) );
   EXPECT_EQ( tech_addItemGroup( planet, "Nowhere" ), 1 );
   // A failed look-up must not leave a half-made item behind.
   EXPECT_EQ( planet->items, nullptr );
   EXPECT_EQ( tech_addItemGroup( planet, "Core" ), 0 );
   // This is the order within "Core". In "Arms" the laser comes first, because its own items are
   // collected before those of nested groups.
   EXPECT_EQ( names<Outfit>( TECH_TYPE_OUTFIT, planet ), ( Names{ "Mass Driver", "Laser" } ) );
   tech_groupDestroy( planet );
}

TEST_F( TechTest, GroupsThatWouldContainThemselvesAreRefused )
{
   load( "cycle" );
   // Both a direct reference (C to C) and one through another group (C to A, which leads back to
   // C) are caught while loading.
   const char *warnings[] = {
      "[tech_parseNodeData] Tech group 'C' would contain itself through group 'A'.",
      "[tech_parseNodeData] Tech group 'C' would contain itself through group 'C'.",
   };
   for ( const char *w : warnings )
      EXPECT_TRUE( log->contains( std::string( "Warning: " ) + w + "\n" ) ) << w;
   EXPECT_EQ( names<Commodity>( TECH_TYPE_COMMODITY, group( "A" ) ), ( Names{ "Food", "Ore" } ) );
   // With both references refused, C has no way to reach an outfit.
   EXPECT_EQ( names<Outfit>( TECH_TYPE_OUTFIT, group( "C" ) ), ( Names{} ) );

   /* A cycle made at run time ends the collection instead of recursing. */
   TechItem *back = tech_itemGrow( &tech_groups[2] );
   back->type     = TECH_TYPE_GROUP;
   back->u.grp    = 0;
   // C had no outfits before, so the laser comes through the new link, and the walk stops when it
   // meets C again.
   EXPECT_EQ( names<Outfit>( TECH_TYPE_OUTFIT, group( "C" ) ), ( Names{ "Laser" } ) );
   // The call still returns 0, since the name was found; the self-reference shows only in the log,
   // unlike an unknown name, which gives 1.
   EXPECT_EQ( tech_addItemGroup( &tech_groups[0], "A" ), 0 );
   EXPECT_TRUE( log->contains( "Warning: [tech_addItemGroup] Tech group 'A' would contain "
                               "itself through group 'A'.\n" ) );
}
