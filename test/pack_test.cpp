/*
 * The bundled pack's fleet: ships, outfits, tech groups and the start
 * scenario name only things that exist, and every graphic, polygon file,
 * sound and model they name is there in the shape the readers expect.
 *
 * These tests read the XML directly, so they hold whatever state the
 * catalogue loaders are in.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shipstats.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Ends with a slash, so the helpers below append paths relative to the pack such as "tech.xml" or
// "gfx/ship/..." without a leading one.
const std::string DAT = KELVARAN_SOURCE_DIR "/dat/";

// Owns one parsed XML tree for as long as it lives. The xmlNodePtr values handed out by root(),
// child() and children() point into that tree, so they must not outlive the Doc they came from.
// Copying is deleted because two owners would free the same tree twice.
struct Doc {
   xmlDocPtr doc = nullptr;
   explicit Doc( const std::string &path )
   {
      // XML_PARSE_NONET keeps the parser from fetching anything over the network. A missing or
      // malformed file leaves doc null, which root() passes on as a null node and child() and
      // children() accept as an empty element.
      doc = xmlReadFile( path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING );
   }
   ~Doc( void ) { xmlFreeDoc( doc ); }
   Doc( const Doc & )            = delete;
   Doc &operator=( const Doc & ) = delete;
   xmlNodePtr root( void ) const { return doc ? xmlDocGetRootElement( doc ) : nullptr; }
};

std::string name_of( xmlNodePtr n ) { return (const char *)n->name; }

// Gives the text of the node and everything nested in it. A null node gives an empty string, so
// callers can write text_of( child( n, "x" ) ) without checking that the child is there; an absent
// element and an empty one look the same. libxml2 returns an allocated copy, which has to be freed
// once the std::string holds its own.
std::string text_of( xmlNodePtr n )
{
   xmlChar    *c = xmlNodeGetContent( n );
   std::string s = c ? (const char *)c : "";
   xmlFree( c );
   return s;
}

// An absent attribute and an empty one both come back as "". Where the difference matters, as
// before std::stoi, which throws on an empty string, callers ask has_prop() first.
std::string prop( xmlNodePtr n, const char *key )
{
   xmlChar    *c = xmlGetProp( n, (const xmlChar *)key );
   std::string s = c ? (const char *)c : "";
   xmlFree( c );
   return s;
}

bool has_prop( xmlNodePtr n, const char *key )
{
   return xmlHasProp( n, (const xmlChar *)key ) != nullptr;
}

// Lists the direct child elements in document order, skipping text and comment nodes, so
// indentation in the files does not count. A null `want` takes elements of any name, and a null
// parent gives an empty list.
std::vector<xmlNodePtr> children( xmlNodePtr n, const char *want = nullptr )
{
   std::vector<xmlNodePtr> out;
   for ( xmlNodePtr c = n ? n->children : nullptr; c != nullptr; c = c->next )
      if ( c->type == XML_ELEMENT_NODE && ( want == nullptr || name_of( c ) == want ) )
         out.push_back( c );
   return out;
}

// The first match wins when an element is repeated. Because a null parent gives null again, calls
// can be nested to walk down a path, as in child( child( root, "general" ), "services" ).
xmlNodePtr child( xmlNodePtr n, const char *want )
{
   auto v = children( n, want );
   return v.empty() ? nullptr : v[0];
}

bool exists( const std::string &rel ) { return fs::exists( DAT + rel ); }

/* Every XML file below a pack folder, sorted. */
std::vector<std::string> xml_files( const std::string &rel, bool recursive )
{
   // A folder that does not exist gives an empty list instead of the exception the directory
   // iterators would throw, so it is left to the callers to expect a least number of files or
   // entries.
   std::vector<std::string> out;
   if ( !exists( rel ) )
      return out;
   auto add = [&]( const fs::directory_entry &e ) {
      if ( e.is_regular_file() && e.path().extension() == ".xml" )
         out.push_back( e.path().string() );
   };
   if ( recursive )
      for ( const auto &e : fs::recursive_directory_iterator( DAT + rel ) )
         add( e );
   else
      for ( const auto &e : fs::directory_iterator( DAT + rel ) )
         add( e );
   // Directory iterators promise no order; sorting makes the reading order, and with it the order
   // of reported problems, the same on every machine.
   std::sort( out.begin(), out.end() );
   return out;
}

// Turns a size word into a rank that fits() can compare, whatever its case: "Medium" is lowered to
// "medium" and gives 2. Zero means the word is absent or not one of the three, and the tests
// report it as a bad size.
int slot_size( const std::string &s )
{
   std::string l = s;
   std::transform( l.begin(), l.end(), l.begin(), ::tolower );
   return l == "small" ? 1 : l == "medium" ? 2 : l == "large" ? 3 : 0;
}

// What the tests need of one outfit file. `size` is the rank from slot_size() with `size_text`
// kept for messages, and `specific` points into a tree owned by Pack::docs, so an Outfit is only
// usable while its Pack lives.
struct Outfit {
   std::string name, type, slot, prop, size_text, license, file;
   int         size = 0;
   xmlNodePtr  specific = nullptr;
};

// One slot of a ship. `kind` is the name of the slot's XML element, `outfit` the default outfit
// inside it, empty when there is none, and `exclusive` and `required` stay 0 when the attribute is
// left out.
struct Slot {
   std::string kind, prop, outfit;
   int         size = 0, exclusive = 0, required = 0;
};

// Holds only copied strings and numbers, so unlike an Outfit it needs no live XML tree. The sheet
// is taken as 8 by 8 cells unless the GFX element gives its own sx or sy.
struct Ship {
   std::string       name, gfx, gui, sound, license, file, cls;
   int               sx = 8, sy = 8, noengine = 0;
   std::vector<Slot> slots;
   std::vector<std::string> trails, stats;
   double            mass = 0, cargo = 0, thrust = 0, turn = 0, speed = 0;
   long long         price = 0;
};

/* The whole fleet, read once per test process. */
struct Pack {
   std::map<std::string, Outfit> outfits;
   std::vector<std::string>      outfit_order;
   std::map<std::string, Ship>   ships;
   std::set<std::string>         slot_props, trails, spfx, dtypes, commodities, systems, guis;
   // Each system's name, with its assets first in the pair and the targets of its jumps second;
   // the map outfits are checked against these two lists.
   std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> ssys;
   // Keeps the outfit files' trees alive, since Outfit::specific points into them. A Doc can be
   // neither copied nor moved, so the vector holds pointers to them.
   std::vector<std::unique_ptr<Doc>> docs;
   std::vector<std::string>      problems;

   // Faults found while reading are only collected here, as no test is in a position to report
   // them yet; the outfit test starts its own list from these.
   void bad( const std::string &s ) { problems.push_back( s ); }

   // Reads the small name tables first and then the outfits and ships. The Docs opened here are
   // freed at the end of their block or loop pass, which is fine because only strings are copied
   // out of them. Names are not checked against each other yet: that is left to the tests, so the
   // reading order does not matter to the result.
   Pack( void )
   {
      {
         Doc d( DAT + "slots.xml" );
         for ( xmlNodePtr n : children( d.root(), "slot" ) )
            slot_props.insert( prop( n, "name" ) );
      }
      {
         Doc d( DAT + "trails.xml" );
         for ( xmlNodePtr n : children( d.root(), "trail" ) )
            trails.insert( prop( n, "name" ) );
      }
      {
         Doc d( DAT + "damagetype.xml" );
         for ( xmlNodePtr n : children( d.root(), "dtype" ) )
            dtypes.insert( prop( n, "name" ) );
      }
      for ( const auto &f : xml_files( "spfx", false ) ) {
         Doc d( f );
         spfx.insert( prop( d.root(), "name" ) );
      }
      for ( const auto &f : xml_files( "commodities", false ) ) {
         Doc d( f );
         commodities.insert( text_of( child( d.root(), "name" ) ) );
      }
      for ( const auto &f : xml_files( "ssys", false ) ) {
         Doc d( f );
         // operator[] makes the entry even when the system has neither assets nor jumps, so a map
         // that names such a system still finds it.
         auto &e = ssys[prop( d.root(), "name" )];
         for ( xmlNodePtr a : children( child( d.root(), "assets" ), "asset" ) )
            e.first.push_back( text_of( a ) );
         for ( xmlNodePtr j : children( child( d.root(), "jumps" ), "jump" ) )
            e.second.push_back( prop( j, "target" ) );
      }
      for ( const auto &f : xml_files( "outfits", true ) )
         read_outfit( f );
      for ( const auto &f : xml_files( "ships", false ) )
         read_ship( f );
   }

   void read_outfit( const std::string &path )
   {
      // The tree is stored before anything is read from it, because o.specific below must keep
      // pointing at a live node after this method returns.
      docs.push_back( std::make_unique<Doc>( path ) );
      xmlNodePtr root = docs.back()->root();
      if ( root == nullptr ) {
         bad( path + ": not XML" );
         return;
      }
      Outfit o;
      o.file = path;
      o.name = prop( root, "name" );
      if ( xmlNodePtr g = child( root, "general" ) ) {
         if ( xmlNodePtr s = child( g, "slot" ) ) {
            o.slot = text_of( s );
            o.prop = prop( s, "prop" );
         }
         if ( xmlNodePtr s = child( g, "size" ) ) {
            o.size_text = text_of( s );
            o.size      = slot_size( o.size_text );
         }
         if ( xmlNodePtr l = child( g, "license" ) )
            o.license = text_of( l );
      }
      o.specific = child( root, "specific" );
      // Without a <specific> element the type stays empty. The outfit test relies on this: an
      // empty type is unknown there, so it goes on to the next outfit before it uses the null
      // pointer.
      if ( o.specific != nullptr )
         o.type = prop( o.specific, "type" );
      // Looked up before the assignment below, which would otherwise replace the earlier outfit of
      // that name without a trace.
      if ( outfits.count( o.name ) )
         bad( "outfit '" + o.name + "' defined twice" );
      outfit_order.push_back( o.name );
      outfits[o.name] = o;
   }

   void read_ship( const std::string &path )
   {
      // A local Doc is enough here, as everything the Ship keeps is converted or copied before the
      // tree is freed on return.
      Doc        d( path );
      xmlNodePtr root = d.root();
      if ( root == nullptr || name_of( root ) != "ship" ) {
         bad( path + ": no ship root" );
         return;
      }
      Ship s;
      s.file = path;
      s.name = prop( root, "name" );
      // Takes the children in whatever order the file has them and ignores elements it does not
      // know. Names are compared with their case, so "GFX" and "GUI" must be in capitals.
      for ( xmlNodePtr n : children( root ) ) {
         std::string k = name_of( n );
         if ( k == "GFX" ) {
            s.gfx = text_of( n );
            if ( has_prop( n, "sx" ) )
               s.sx = std::stoi( prop( n, "sx" ) );
            if ( has_prop( n, "sy" ) )
               s.sy = std::stoi( prop( n, "sy" ) );
            if ( has_prop( n, "noengine" ) )
               s.noengine = std::stoi( prop( n, "noengine" ) );
         } else if ( k == "GUI" )
            s.gui = text_of( n );
         else if ( k == "sound" )
            s.sound = text_of( n );
         else if ( k == "license" )
            s.license = text_of( n );
         else if ( k == "class" )
            s.cls = text_of( n );
         else if ( k == "price" )
            s.price = std::stoll( text_of( n ) );
         else if ( k == "trail_generator" )
            s.trails.push_back( text_of( n ) );
         else if ( k == "stats" )
            for ( xmlNodePtr st : children( n ) )
               s.stats.push_back( name_of( st ) );
         else if ( k == "movement" ) {
            // Here and for the characteristics below the elements must be present and numeric:
            // text_of() gives "" for a missing one, and std::stod throws on that.
            s.thrust = std::stod( text_of( child( n, "thrust" ) ) );
            s.turn   = std::stod( text_of( child( n, "turn" ) ) );
            s.speed  = std::stod( text_of( child( n, "speed" ) ) );
         } else if ( k == "characteristics" ) {
            s.mass  = std::stod( text_of( child( n, "mass" ) ) );
            s.cargo = std::stod( text_of( child( n, "cargo" ) ) );
         } else if ( k == "slots" ) {
            // Every element inside <slots> counts as a slot whatever its name, and the name
            // becomes the slot's kind; fits() later compares it with the text of the outfit's own
            // <slot>.
            for ( xmlNodePtr sl : children( n ) ) {
               Slot slot;
               slot.kind      = name_of( sl );
               slot.prop      = prop( sl, "prop" );
               slot.size      = slot_size( prop( sl, "size" ) );
               slot.exclusive = has_prop( sl, "exclusive" ) ? std::stoi( prop( sl, "exclusive" ) ) : 0;
               slot.required  = has_prop( sl, "required" ) ? std::stoi( prop( sl, "required" ) ) : 0;
               slot.outfit    = text_of( sl );
               s.slots.push_back( slot );
            }
         }
      }
      ships[s.name] = s;
   }

   // The pointer leads into the map and stays valid as long as the Pack. Null means there is no
   // outfit of that name, which callers report as a fault of the file that named it.
   const Outfit *outfit( const std::string &name ) const
   {
      auto it = outfits.find( name );
      return it == outfits.end() ? nullptr : &it->second;
   }
};

const Pack &pack( void )
{
   // A function-local static is built on the first call, so the pack is read only if a test asks
   // for it, and later tests in the same process share the result. It is handed out as const, so
   // no test can change what another sees.
   static Pack p;
   return p;
}

// Names in the XML carry no extension; either format will do.
bool sound_exists( const std::string &name )
{
   return exists( "snd/sounds/" + name + ".wav" ) || exists( "snd/sounds/" + name + ".ogg" );
}

/* Checks a polygon file: `want` polygons, each with as many x as y values. */
void check_polygons( const std::string &rel, int want, std::vector<std::string> &problems )
{
   if ( !exists( rel ) ) {
      problems.push_back( rel + ": missing" );
      return;
   }
   Doc        d( DAT + rel );
   xmlNodePtr root = d.root();
   if ( root == nullptr || name_of( root ) != "polygons" ) {
      problems.push_back( rel + ": no polygons root" );
      return;
   }
   auto polys = children( root, "polygon" );
   // A wrong number of polygons is noted but does not end the check, so the polygons that are
   // there are still examined.
   if ( (int)polys.size() != want )
      problems.push_back( rel + ": " + std::to_string( polys.size() ) + " polygons, want " +
                          std::to_string( want ) );
   for ( xmlNodePtr p : polys ) {
      // Counts the values of a comma-separated list by its commas: "4,0,-4" has two commas and so
      // three values. Empty text is singled out, as it would otherwise count as one.
      auto count = []( const std::string &t ) {
         return t.empty() ? 0 : (int)std::count( t.begin(), t.end(), ',' ) + 1;
      };
      int nx = count( text_of( child( p, "x" ) ) );
      int ny = count( text_of( child( p, "y" ) ) );
      // Fewer than three points enclose no area. The first bad polygon ends the check, so one
      // broken file adds one such line and not one for each of its polygons.
      if ( nx != ny || nx < 3 ) {
         problems.push_back( rel + ": polygon with " + std::to_string( nx ) + " x and " +
                             std::to_string( ny ) + " y values" );
         return;
      }
   }
}

/* The image's size, or 0 x 0 when it cannot be decoded. */
std::pair<int, int> image_size( const std::string &rel )
{
   // A file that is missing and one that cannot be decoded both give 0 x 0, so callers need no
   // separate test for existence. The surface is freed as soon as its size is copied.
   SDL_Surface *s = IMG_Load( ( DAT + rel ).c_str() );
   if ( s == nullptr )
      return { 0, 0 };
   std::pair<int, int> wh{ s->w, s->h };
   SDL_FreeSurface( s );
   return wh;
}

/* The fit rule of ship slots: type, property and size. */
bool fits( const Outfit &o, const Slot &s )
{
   // An outfit with a property goes only into a slot with the same property. One without a
   // property goes into any slot of its kind, except an exclusive slot that has a property.
   if ( o.slot != s.kind )
      return false;
   if ( !o.prop.empty() ) {
      if ( o.prop != s.prop )
         return false;
   } else if ( s.exclusive && !s.prop.empty() )
      return false;
   // A slot takes outfits up to its own size: a medium outfit (2) fits a large slot (3) but not a
   // small one (1). An outfit without a readable size fits nowhere.
   return o.size != 0 && s.size >= o.size;
}

// Puts each problem on a line of its own, beginning with a line break so that the list stands
// below the test framework's own message.
std::string joined( const std::vector<std::string> &v )
{
   std::string s;
   for ( const auto &x : v )
      s += "\n  " + x;
   return s;
}

} // namespace

// Walks over every outfit, checks first what all kinds share and then each element of its
// <specific> part, and gathers the faults in one list, so a single run shows all of them instead
// of stopping at the first.
TEST( PackTest, OutfitsCoverEveryKindAndNameRealThings )
{
   const Pack              &p = pack();
   std::vector<std::string> problems = p.problems;
   // Used in two directions: a type outside the set is a fault, and at the end each member must
   // have been seen at least once. Adding a kind here therefore also demands an outfit of that
   // kind in the pack.
   static const std::set<std::string> kinds = {
      "bolt", "beam", "turret bolt", "turret beam", "launcher", "turret launcher", "ammo",
      "fighter bay", "fighter", "afterburner", "modification", "map", "localmap", "license" };
   std::set<std::string> seen;
   EXPECT_GE( p.outfits.size(), 35u );
   for ( const auto &[name, o] : p.outfits ) {
      std::string where = "outfit '" + name + "': ";
      std::string t     = o.type;
      std::transform( t.begin(), t.end(), t.begin(), ::tolower );
      // Leaving the pass here also protects the next lines, which use o.specific: an outfit
      // without that element has an empty type and never gets past this point.
      if ( !kinds.count( t ) ) {
         problems.push_back( where + "unknown type '" + o.type + "'" );
         continue;
      }
      seen.insert( t );
      // The Outfit keeps no pointer to its root, so the root is reached again through the document
      // its <specific> node belongs to.
      xmlNodePtr root = xmlDocGetRootElement( o.specific->doc );
      xmlNodePtr g    = child( root, "general" );
      std::string store = text_of( child( g, "gfx_store" ) );
      if ( store.empty() || !exists( "gfx/outfit/store/" + store ) )
         problems.push_back( where + "store image '" + store + "' missing" );
      if ( text_of( child( g, "description" ) ).empty() )
         problems.push_back( where + "no description" );
      // These five kinds are not mounted in a ship's slot, so a missing slot or size is no fault
      // for them.
      bool fitted = t != "ammo" && t != "fighter" && t != "map" && t != "localmap" && t != "license";
      if ( fitted ) {
         if ( o.slot != "weapon" && o.slot != "utility" && o.slot != "structure" )
            problems.push_back( where + "bad slot '" + o.slot + "'" );
         if ( o.size == 0 )
            problems.push_back( where + "bad size '" + o.size_text + "'" );
      }
      if ( !o.prop.empty() && !p.slot_props.count( o.prop ) )
         problems.push_back( where + "unknown slot property '" + o.prop + "'" );
      if ( !o.license.empty() ) {
         const Outfit *l = p.outfit( o.license );
         // The type is compared as it is written in the file, so here and for ammunition below it
         // has to be in lower case.
         if ( l == nullptr || l->type != "license" )
            problems.push_back( where + "licence '" + o.license + "' is no licence outfit" );
      }
      /* A weapon with a preferred set outside the fire groups would leave the
       * primary trigger; an outfit switched on needs a toggled set. */
      bool weapon = o.slot == "weapon" && t != "fighter bay";
      // A weapon without the attribute passes, as it states no preference; one that has it must
      // name 10, 11 or 13.
      if ( weapon && has_prop( o.specific, "group" ) ) {
         int g = std::stoi( prop( o.specific, "group" ) );
         if ( g != 10 && g != 11 && g != 13 )
            problems.push_back( where + "weapon kept off the fire groups by group " +
                                std::to_string( g ) );
      }
      if ( t == "modification" && child( o.specific, "active" ) != nullptr ) {
         // A missing attribute counts as 0 and so falls outside 2 to 9, which makes the group
         // compulsory for a modification that has an <active> element.
         int g = has_prop( o.specific, "group" ) ? std::stoi( prop( o.specific, "group" ) ) : 0;
         if ( g < 2 || g > 9 )
            problems.push_back( where + "switched outfit without a toggled set" );
      }
      // Looks at the folder directly above the file: outfits/maps/x.xml passes, while a map in a
      // folder further down would not.
      if ( t == "map" && fs::path( o.file ).parent_path().filename() != "maps" )
         problems.push_back( where + "star map outside outfits/maps/" );

      // Each element is checked by its name, and the first branch that matches takes it. The last
      // branch, for ship stats, must stay behind the named ones, or their elements would be looked
      // up as stats too.
      for ( xmlNodePtr n : children( o.specific ) ) {
         std::string k = name_of( n ), v = text_of( n );
         if ( k == "gfx" ) {
            if ( !exists( "gfx/outfit/space/" + v ) )
               problems.push_back( where + "space sheet '" + v + "' missing" );
            else {
               auto [w, h] = image_size( "gfx/outfit/space/" + v );
               // A sheet 192 wide gives cells of 32, while 100 leaves a remainder of 4 and fails.
               // The test for 0 is needed because an unreadable image has width 0, which divides
               // by 6 without a remainder.
               if ( w == 0 || w % 6 != 0 || h % 6 != 0 )
                  problems.push_back( where + "space sheet '" + v + "' is not a 6 x 6 grid" );
            }
            // One polygon for each cell of the 6 x 6 sheet.
            check_polygons( "gfx/outfit/space_polygon/" + v + ".xml", 36, problems );
         } else if ( k.rfind( "sound", 0 ) == 0 ) {
            // The branch is chosen by prefix, as rfind() from position 0 can only match at the
            // very start, so "sound", "sound_on" and any other element beginning that way must
            // name a sound file.
            if ( !sound_exists( v ) )
               problems.push_back( where + k + " '" + v + "' missing" );
         } else if ( k == "spfx_shield" || k == "spfx_armour" ) {
            if ( !p.spfx.count( v ) )
               problems.push_back( where + k + " '" + v + "' unknown" );
         } else if ( k == "damage" ) {
            std::string dt = text_of( child( n, "type" ) );
            if ( !p.dtypes.count( dt ) )
               problems.push_back( where + "damage type '" + dt + "' unknown" );
         } else if ( k == "ammo" ) {
            const Outfit *a    = p.outfit( v );
            // The same element is used by launchers and fighter bays, but a bay must name a
            // fighter where the others must name ammunition.
            std::string   want = t == "fighter bay" ? "fighter" : "ammo";
            if ( a == nullptr || a->type != want )
               problems.push_back( where + "ammunition '" + v + "' is no " + want );
         } else if ( k == "ship" ) {
            if ( !p.ships.count( v ) )
               problems.push_back( where + "fighter ship '" + v + "' unknown" );
         } else if ( k == "trail_generator" ) {
            if ( !p.trails.count( v ) )
               problems.push_back( where + "trail '" + v + "' unknown" );
         } else if ( k == "lua" ) {
            if ( !exists( v ) )
               problems.push_back( where + "script '" + v + "' missing" );
         } else if ( k == "sys" ) {
            auto it = p.ssys.find( prop( n, "name" ) );
            if ( it == p.ssys.end() ) {
               problems.push_back( where + "unknown system '" + prop( n, "name" ) + "'" );
               continue;
            }
            for ( xmlNodePtr a : children( n ) ) {
               // An <asset> is looked for among the system's assets, and any other child is taken
               // as a jump and looked for among the jump targets.
               const auto &list = name_of( a ) == "asset" ? it->second.first : it->second.second;
               if ( std::find( list.begin(), list.end(), text_of( a ) ) == list.end() )
                  problems.push_back( where + "'" + text_of( a ) + "' is not in " + it->first );
            }
         } else if ( t == "modification" || t == "afterburner" || t == "fighter bay" ) {
            // Elements that describe the outfit itself. Anything else in these three kinds has to
            // be a name the engine knows as a ship stat, so a misspelt stat is reported here. A
            // new element of this sort must be added to the set.
            static const std::set<std::string> own = {
               "active", "lua", "sound_on", "sound", "sound_off", "thrust", "speed", "energy",
               "mass_limit", "heatup", "heat_cap", "heat_base", "delay", "reload_time", "amount" };
            LogCapture log;
            if ( !own.count( k ) && ss_typeFromName( k.c_str() ) == SS_TYPE_NIL )
               problems.push_back( where + "'" + k + "' is no ship stat" );
         }
      }
   }
   // Unknown types never reach `seen`, so a difference can only mean that some kind has no outfit
   // in the pack.
   EXPECT_EQ( seen, kinds ) << "every kind of outfit is in the pack";
   EXPECT_TRUE( problems.empty() ) << joined( problems );
}

/* A bought afterburner goes into a weapon set of its own that a number key
 * toggles (sets 2-9; set 1 is the fighter bays'), or nothing would fire it. */
TEST( PackTest, AfterburnersComeWithANumberKey )
{
   int burners = 0;
   for ( const auto &[name, o] : pack().outfits ) {
      std::string t = o.type;
      std::transform( t.begin(), t.end(), t.begin(), ::tolower );
      if ( t != "afterburner" )
         continue;
      burners++;
      std::string g = prop( o.specific, "group" );
      // Must come before the two range checks, since std::stoi throws on an empty string. Being an
      // assertion, it ends the test at the first burner without a group.
      ASSERT_FALSE( g.empty() ) << name << " goes into no weapon set";
      EXPECT_GE( std::stoi( g ), 2 ) << name;
      EXPECT_LE( std::stoi( g ), 9 ) << name;
   }
   // Without this the test would pass on a pack that has no afterburner at all, as the loop would
   // check nothing.
   EXPECT_GE( burners, 1 );
}

/* A system's features are one item of the star map's status list ("…, Nebula,
 * Asteroid Field"): a phrase, not a sentence with its own full stop. */
TEST( PackTest, SystemFeaturesReadAsListItems )
{
   auto files = xml_files( "ssys/", false );
   ASSERT_FALSE( files.empty() );
   for ( const auto &f : files ) {
      Doc         d( f );
      std::string feat = text_of( child( child( d.root(), "general" ), "features" ) );
      // More than a shortcut: for an empty string size() - 1 wraps round to npos, which is also
      // what find_last_of() returns when it finds nothing, so the comparison below would report a
      // fault.
      if ( feat.empty() )
         continue;
      // Compares the place of the last punctuation mark with that of the last character, so marks
      // inside the phrase are allowed. In "Nebula, Dust" the comma is at 6 and the text ends at
      // 11, which passes; "Nebula." has both at 6 and fails.
      EXPECT_EQ( feat.find_last_of( ".!?;:," ) == feat.size() - 1, false ) << f << ": " << feat;
   }
}

// Follows each ship from its names to the files and entries behind them: sheets, polygons, HUD,
// sound, trails, stats, licence, and the default outfit of each slot, which must pass fits().
// Faults are gathered and shown together at the end.
TEST( PackTest, ShipsHaveTheirGraphicsSlotsAndDefaults )
{
   const Pack              &p = pack();
   std::vector<std::string> problems;
   EXPECT_GE( p.ships.size(), 12u );
   int models = 0;
   for ( const auto &[name, s] : p.ships ) {
      std::string where = "ship '" + name + "': ";
      // The folder is the part of the graphic's name before the first underscore: "gnat_red" would
      // lie in "gnat". Without an underscore find() returns npos and the whole name is kept.
      std::string base  = s.gfx.substr( 0, s.gfx.find( '_' ) );
      std::string dir   = "gfx/ship/" + base + "/" + s.gfx;
      // Decided once by the main sheet and then used for the engine and comm images too, so a
      // ship's images must share one format.
      std::string ext   = exists( dir + ".webp" ) ? ".webp" : ".png";
      auto [w, h]       = image_size( dir + ext );
      // The width and height must divide evenly by the columns and rows and give equal sides: 512
      // x 512 in 8 x 8 cells makes cells of 64 x 64. An undecodable sheet is caught first, as 0 x
      // 0 would pass the arithmetic.
      if ( w == 0 )
         problems.push_back( where + "space sheet missing" );
      else if ( w % s.sx != 0 || h % s.sy != 0 || w / s.sx != h / s.sy )
         problems.push_back( where + "space sheet is not a grid of square cells" );
      // Both sheets must be of one size so that the same cell lies at the same place in each. When
      // both are unreadable the sizes are equal at 0 x 0 and only the missing space sheet is
      // reported.
      if ( !s.noengine && image_size( dir + "_engine" + ext ) != std::make_pair( w, h ) )
         problems.push_back( where + "engine sheet missing or of another size" );
      if ( image_size( dir + "_comm" + ext ).first == 0 )
         problems.push_back( where + "comm image missing" );
      // One polygon for each cell, so 64 for a ship that keeps the default 8 x 8 sheet.
      check_polygons( "gfx/ship_polygon/" + s.gfx + ".xml", s.sx * s.sy, problems );
      if ( !exists( "gui/" + s.gui + ".lua" ) )
         problems.push_back( where + "HUD '" + s.gui + "' missing" );
      if ( !s.sound.empty() && !sound_exists( s.sound ) )
         problems.push_back( where + "sound '" + s.sound + "' missing" );
      if ( s.trails.empty() )
         problems.push_back( where + "no trail generator" );
      for ( const auto &t : s.trails )
         if ( !p.trails.count( t ) )
            problems.push_back( where + "trail '" + t + "' unknown" );
      for ( const auto &st : s.stats ) {
         LogCapture log;
         if ( ss_typeFromName( st.c_str() ) == SS_TYPE_NIL )
            problems.push_back( where + "'" + st + "' is no ship stat" );
      }
      if ( !s.license.empty() && ( p.outfit( s.license ) == nullptr ||
                                   p.outfit( s.license )->type != "license" ) )
         problems.push_back( where + "licence '" + s.license + "' is no licence outfit" );
      // Collects the properties of the ship's slots while they are checked, for the search for the
      // core slots after the loop.
      std::set<std::string> props;
      for ( const auto &sl : s.slots ) {
         if ( sl.size == 0 )
            problems.push_back( where + "slot without a size" );
         if ( !sl.prop.empty() && !p.slot_props.count( sl.prop ) )
            problems.push_back( where + "unknown slot property '" + sl.prop + "'" );
         props.insert( sl.prop );
         if ( sl.required && sl.outfit.empty() )
            problems.push_back( where + "required slot without a default outfit" );
         // An optional slot may be empty, and there is then no outfit to look up or to fit.
         if ( sl.outfit.empty() )
            continue;
         const Outfit *o = p.outfit( sl.outfit );
         if ( o == nullptr )
            problems.push_back( where + "default outfit '" + sl.outfit + "' unknown" );
         else if ( !fits( *o, sl ) )
            problems.push_back( where + "default outfit '" + sl.outfit + "' does not fit its slot" );
      }
      // The core slots are recognised by their property and not by their kind or position; each
      // ship needs at least one of each.
      for ( const char *core : { "systems", "engines", "hull" } )
         if ( !props.count( core ) )
            problems.push_back( where + "no " + core + " slot" );
      // A model is optional for a single ship, so only the number found is kept and compared after
      // the loop.
      std::string obj = "gfx/ship/3d/" + base + "/" + s.gfx + "/" + s.gfx + ".obj";
      if ( exists( obj ) )
         models++;
   }
   EXPECT_GE( models, 2 ) << "at least two ships carry a 3D model";
   EXPECT_TRUE( problems.empty() ) << joined( problems );
}

/* Figures that make sense against each other. */
TEST( PackTest, ShipFiguresRankByRole )
{
   const Pack &p   = pack();
   // at() throws when the pack has no ship of that name, so renaming one of the ships below makes
   // this test fail until the name is changed here as well.
   auto        get = [&]( const char *n ) -> const Ship & { return p.ships.at( n ); };
   const Ship &fighter = get( "Gnat" ), &interceptor = get( "Kestrel" );
   const Ship &light = get( "Packrat" ), &heavy = get( "Drover" ), &cruiser = get( "Regent" );
   // The comparisons are strict, so equal figures fail. Read together they demand that cargo room
   // grows from Gnat to Packrat to Drover while the turn rate falls along the same line.
   EXPECT_GT( light.cargo, fighter.cargo );
   EXPECT_GT( heavy.cargo, light.cargo );
   EXPECT_LT( heavy.turn, light.turn );
   EXPECT_LT( light.turn, fighter.turn );
   EXPECT_GT( interceptor.speed, light.speed );
   EXPECT_GT( cruiser.mass, light.mass );
   EXPECT_GT( cruiser.price, heavy.price );
   EXPECT_GT( heavy.price, light.price );
   /* The fighter a bay launches fits no bigger than the bay's carrier class. */
   EXPECT_LT( fighter.mass, get( "Aerie" ).mass / 100 );
}

// Resolves what each landable planet sells, through nested groups, down to single goods. It then
// checks this in both directions: everything named must exist, and every ship and outfit must be
// on sale somewhere.
TEST( PackTest, TechGroupsAndPlanetsSellOnlyRealThings )
{
   const Pack              &p = pack();
   std::vector<std::string> problems;
   Doc                      d( DAT + "tech.xml" );
   ASSERT_NE( d.root(), nullptr );
   ASSERT_EQ( name_of( d.root() ), "Techs" );
   // Maps each group to its items. An entry appears only with its first item, so a group without
   // items is not known here and naming it is reported as unknown.
   std::map<std::string, std::vector<std::string>> groups;
   for ( xmlNodePtr t : children( d.root(), "tech" ) )
      for ( xmlNodePtr i : children( t, "item" ) )
         groups[prop( t, "name" )].push_back( text_of( i ) );

   // An item may be the name of a group, an outfit, a ship or a commodity, and one match is
   // enough.
   auto resolves = [&]( const std::string &item ) {
      return groups.count( item ) || p.outfits.count( item ) || p.ships.count( item ) ||
             p.commodities.count( item );
   };
   for ( const auto &[g, items] : groups )
      for ( const auto &it : items )
         if ( !resolves( it ) )
            problems.push_back( "group '" + g + "': '" + it + "' unknown" );

   /* Everything a group holds, nested groups included; a cycle is a fault. */
   std::function<void( const std::string &, std::set<std::string> &, std::vector<std::string> & )> collect;
   // A std::function because the lambda has to call itself by name. `out` is a set, so goods
   // reached by several ways are kept once.
   collect = [&]( const std::string &g, std::set<std::string> &out, std::vector<std::string> &path ) {
      // `path` holds only the chain of groups now open, not all those visited. If A holds B and C
      // and both hold D, D is entered under A, B and again under A, C without a fault; only a
      // group met again inside itself is one. Returning here also ends what would be an endless
      // recursion.
      if ( std::find( path.begin(), path.end(), g ) != path.end() ) {
         problems.push_back( "group '" + g + "' contains itself" );
         return;
      }
      path.push_back( g );
      // The lookup adds nothing to the map, as collect() is only called with names already found
      // in `groups`.
      for ( const auto &it : groups[g] ) {
         if ( groups.count( it ) )
            collect( it, out, path );
         else
            out.insert( it );
      }
      // Closes the group again, so that a neighbouring group may hold it too without being taken
      // for a cycle.
      path.pop_back();
   };

   std::set<std::string> sold;
   for ( const auto &f : xml_files( "assets", false ) ) {
      Doc        a( f );
      xmlNodePtr root     = a.root();
      xmlNodePtr services = child( child( root, "general" ), "services" );
      // Only places a pilot can land on are held to the rules below. An asset that lacks <general>
      // or <services> altogether also ends up here as null.
      if ( services == nullptr || child( services, "land" ) == nullptr )
         continue;
      std::string where = "planet '" + prop( root, "name" ) + "': ";
      xmlNodePtr  tech  = child( root, "tech" );
      if ( tech == nullptr ) {
         problems.push_back( where + "sells nothing" );
         continue;
      }
      std::set<std::string> here;
      for ( xmlNodePtr i : children( tech, "item" ) ) {
         std::string it = text_of( i );
         if ( !resolves( it ) )
            problems.push_back( where + "'" + it + "' unknown" );
         else if ( groups.count( it ) ) {
            // A fresh chain for each item, since every one of them is the start of its own
            // descent.
            std::vector<std::string> path;
            collect( it, here, path );
         } else
            here.insert( it );
      }
      // Commodities set neither flag. Every landable planet has to sell at least one outfit, while
      // ships are optional but need a shipyard where they are sold.
      bool outfits = false, ships = false;
      for ( const auto &it : here ) {
         outfits |= p.outfits.count( it ) > 0;
         ships |= p.ships.count( it ) > 0;
      }
      if ( outfits && child( services, "outfits" ) == nullptr )
         problems.push_back( where + "sells outfits without an outfitter" );
      if ( ships && child( services, "shipyard" ) == nullptr )
         problems.push_back( where + "sells ships without a shipyard" );
      if ( !outfits )
         problems.push_back( where + "sells no outfits" );
      sold.insert( here.begin(), here.end() );
   }
   // Uses the goods of all landable planets together, so an item that stands only in a group no
   // planet sells is still reported.
   for ( const auto &[name, s] : p.ships )
      if ( !sold.count( name ) )
         problems.push_back( "ship '" + name + "' is sold nowhere" );
   for ( const auto &[name, o] : p.outfits )
      if ( !sold.count( name ) )
         problems.push_back( "outfit '" + name + "' is sold nowhere" );
   EXPECT_TRUE( problems.empty() ) << joined( problems );
}

TEST( PackTest, StartShipAndLookedUpDamageTypesExist )
{
   const Pack &p = pack();
   Doc         d( DAT + "start.xml" );
   xmlNodePtr  ship = child( child( d.root(), "player" ), "ship" );
   // Also catches an unreadable start.xml or one without a player, because child() passes null
   // along.
   ASSERT_NE( ship, nullptr );
   EXPECT_TRUE( p.ships.count( text_of( ship ) ) ) << text_of( ship );
   for ( const char *t : { "normal", "nebula", "explosion_splash" } )
      EXPECT_TRUE( p.dtypes.count( t ) ) << t;
}

/* The model reader's subset: triangles, "v//vn" or "v/vt/vn" corners with
 * indices in range, known materials, and the parts the renderer draws. */
TEST( PackTest, ShipModelsStayInsideTheReadersSubset )
{
   const Pack &p = pack();
   for ( const auto &[name, s] : p.ships ) {
      std::string base = s.gfx.substr( 0, s.gfx.find( '_' ) );
      std::string dir  = "gfx/ship/3d/" + base + "/" + s.gfx + "/";
      // Ships without a model are passed over here; the graphics test asks for the least number of
      // models.
      if ( !exists( dir + s.gfx + ".obj" ) )
         continue;
      SCOPED_TRACE( name );
      std::ifstream         obj( DAT + dir + s.gfx + ".obj" );
      std::set<std::string> materials, parts;
      std::string           line;
      // Counts what has been read up to the current line, so a face may only refer to vertices,
      // texture coordinates and normals that stand above it in the file.
      size_t                nv = 0, nvt = 0, nvn = 0, faces = 0;
      bool                  named = false, material = false;
      while ( std::getline( obj, line ) ) {
         std::istringstream in( line );
         std::string        k;
         // A blank line fails the read and is skipped, and only after a successful read is k[0]
         // looked at. Comments, smoothing groups and line elements are passed over; any token not
         // handled below fails the test.
         if ( !( in >> k ) || k[0] == '#' || k == "s" || k == "l" )
            continue;
         if ( k == "mtllib" ) {
            std::string m;
            // One mtllib line may name several files. Their newmtl names are gathered at once, so
            // the library has to be named before the first usemtl that relies on it.
            while ( in >> m ) {
               std::ifstream mtl( DAT + dir + m );
               ASSERT_TRUE( mtl.good() ) << m;
               std::string ml;
               while ( std::getline( mtl, ml ) ) {
                  std::istringstream mi( ml );
                  std::string        mk, mn;
                  if ( ( mi >> mk ) && mk == "newmtl" && ( mi >> mn ) )
                     materials.insert( mn );
               }
            }
         } else if ( k == "o" ) {
            std::string n;
            in >> n;
            parts.insert( n );
            named = true;
         } else if ( k == "usemtl" ) {
            std::string n;
            in >> n;
            EXPECT_TRUE( materials.count( n ) ) << n;
            material = true;
         } else if ( k == "v" )
            nv++;
         else if ( k == "vt" )
            nvt++;
         else if ( k == "vn" )
            nvn++;
         else if ( k == "f" ) {
            // Both flags stay set once they are, so this asks for a part and a material before the
            // first face, not anew for each part.
            ASSERT_TRUE( named && material ) << "face before its part or material";
            std::string c;
            int         corners = 0;
            while ( in >> c ) {
               long v = 0, t = 0, n = 0;
               // The form without a texture index is tried first. "3//5" fills both numbers;
               // "3/2/5" stops after the first, as a second slash is expected where the 2 stands,
               // and is then read again with the full form. A corner such as "3/2" matches neither
               // and ends the test.
               if ( sscanf( c.c_str(), "%ld//%ld", &v, &n ) != 2 )
                  ASSERT_EQ( sscanf( c.c_str(), "%ld/%ld/%ld", &v, &t, &n ), 3 ) << c;
               // Indices in an OBJ file start at 1, so with 8 vertices 1 to 8 are valid and the
               // format's negative, relative indices are refused. The texture index may be 0,
               // which is the value left when the corner has none.
               EXPECT_TRUE( v >= 1 && (size_t)v <= nv && t >= 0 && (size_t)t <= nvt && n >= 1 &&
                            (size_t)n <= nvn )
                  << c;
               corners++;
            }
            // Only triangles are accepted; a face with four corners has to be split when the model
            // is exported.
            ASSERT_EQ( corners, 3 ) << line;
            faces++;
         } else
            ADD_FAILURE() << "token outside the subset: " << k;
      }
      EXPECT_GT( faces, 0u );
      EXPECT_TRUE( parts.count( "body" ) && parts.count( "engine" ) );
   }
}

#include <lauxlib.h>
#include <physfs.h>

#include "array.h"
#include "event.h"
#include "faction.h"
#include "mission.h"
#include "qlua.h"

/*
 * The campaign: every mission and event of the pack has a header the engine
 * reads without a warning and a script that compiles, and the pack holds the
 * kinds of mission and event a new pilot is promised.
 */
TEST( PackTest, CampaignHeadersReadCleanlyAndScriptsCompile )
{
   PHYSFS_init( NULL );
   // Mounts the pack at the root of PhysFS's search path, where the loaders find their files.
   // Nothing after it could work without it, hence an assertion.
   ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
   lua_init();
   LogCapture log;
   factions_load();
   missions_load();
   events_load();
   // Read straight after the three loads, so that only their messages count.
   EXPECT_EQ( log.err(), "" );

   std::set<std::string> names;
   // A bare Lua state is enough: luaL_loadbuffer() only compiles the chunk, so the engine's
   // functions that the scripts call need not exist in it.
   lua_State *L = luaL_newstate();
   for ( int i = 0; i < array_size( mission_stack ); i++ ) {
      names.insert( mission_stack[i].name );
      EXPECT_EQ( luaL_loadbuffer( L, mission_stack[i].lua, strlen( mission_stack[i].lua ),
                                  mission_stack[i].name ), 0 )
         << lua_tostring( L, -1 );
      // Drops the compiled chunk, or the error message that took its place, so the stack does not
      // grow with each script.
      lua_settop( L, 0 );
   }
   for ( int i = 0; i < array_size( event_data ); i++ ) {
      names.insert( event_data[i].name );
      EXPECT_EQ( luaL_loadbuffer( L, event_data[i].lua, strlen( event_data[i].lua ),
                                  event_data[i].name ), 0 )
         << lua_tostring( L, -1 );
      lua_settop( L, 0 );
   }
   lua_close( L );
   // Missions and events share one set, so the list does not say which of the two a name has to
   // be.
   for ( const char *n : { "Freight Contract", "Passage", "Bounty", "Border Sweep",
                           "Convoy to Tessaly", "Lantern Survey", "Lost Surveyor",
                           "Welcome to the Reach", "Frontier Fever", "Raider Ambush",
                           "Dawnmark Station Opens" } )
      EXPECT_TRUE( names.count( n ) ) << n;
   events_cleanup();
   missions_free();
   factions_free();
   lua_exit();
   PHYSFS_deinit();
}

namespace {

/* The translatable texts of a script: the literals given to _() and n_(). */
std::vector<std::string> playerTexts( const char *lua )
{
   // The character before the call must not be part of a word, so a function whose name merely
   // ends in an underscore is not mistaken for _(). Escaped quotes do not end a literal, and the
   // second literal is optional, as only n_() has one.
   static const std::regex call(
      R"re((?:^|[^A-Za-z0-9_])n?_\s*\(\s*"((?:[^"\\]|\\.)*)"(?:\s*,\s*"((?:[^"\\]|\\.)*)")?)re" );
   std::vector<std::string> out;
   std::string              src( lua );
   // Group 0 is the whole call and is left out. Group 2 is unmatched for a call with one literal
   // and is skipped, so n_() adds two texts and _() one.
   for ( std::sregex_iterator m( src.begin(), src.end(), call ), end; m != end; ++m )
      for ( size_t g = 1; g < m->size(); g++ )
         if ( ( *m )[g].matched )
            out.push_back( ( *m )[g].str() );
   return out;
}

/* Where a script pays the pilot itself (not through the jobs library, which
 * says why): "player.pay(" with anything but a charge. */
bool paysSilently( const char *lua )
{
   // The last class excludes white space as well as the minus sign. Without that, the pattern
   // could give back the space in "player.pay( -FEE )", match it there and take the charge for a
   // payment.
   static const std::regex pay( R"(player\.pay\s*\(\s*[^-\s])" );
   return std::regex_search( lua, pay );
}

} // namespace

namespace {

/* Every file below the pack with that extension, sorted. */
std::vector<fs::path> packFiles( const char *ext )
{
   std::vector<fs::path> out;
   for ( const auto &e : fs::recursive_directory_iterator( DAT ) )
      if ( e.is_regular_file() && e.path().extension() == ext )
         out.push_back( e.path() );
   std::sort( out.begin(), out.end() );
   return out;
}

std::string readAll( const fs::path &path )
{
   std::ifstream     f( path );
   std::stringstream s;
   s << f.rdbuf();
   return s.str();
}

/* The character data of an XML tree (text, not element or attribute names). */
void xmlTexts( xmlNodePtr n, std::vector<std::string> *out )
{
   // Goes along the siblings in a loop and down into children by recursion. Attributes are not in
   // the list of children, so their values are not collected.
   for ( ; n != nullptr; n = n->next ) {
      if ( ( n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ) && n->content != nullptr )
         out->push_back( (const char *)n->content );
      xmlTexts( n->children, out );
   }
}

/* The texts of an XML document held in memory; a document that does not
 * parse gives itself whole, so nothing in it escapes the checks. */
std::vector<std::string> xmlTextsOf( const std::string &xml )
{
   std::vector<std::string> out;
   // Works on text already in memory, and "pack.xml" serves only as the document's name. Parser
   // messages are turned off because a failure is handled below by checking the raw text.
   xmlDocPtr d = xmlReadMemory( xml.data(), (int)xml.size(), "pack.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR );
   if ( d == nullptr )
      out.push_back( xml );
   else
      xmlTexts( xmlDocGetRootElement( d ), &out );
   xmlFreeDoc( d );
   return out;
}

/* What a pilot may read of a pack file: the literals a script gives to _()
 * and n_(), the XML header of a mission or event script, and all the text
 * of an XML file. */
std::vector<std::string> readableTexts( const fs::path &path )
{
   std::string body = readAll( path );
   if ( path.extension() == ".xml" )
      return xmlTextsOf( body );
   std::vector<std::string> out = playerTexts( body.c_str() );
   // The header of a script ends where its Lua comment closes. The closing mark is left out of the
   // cut, as it would keep the header from parsing as XML. If either end is missing, only the
   // literals are returned.
   size_t head = body.find( "<?xml" );
   size_t tail = ( head == std::string::npos ) ? head : body.find( "--]]", head );
   if ( tail != std::string::npos )
      for ( const std::string &t : xmlTextsOf( body.substr( head, tail - head ) ) )
         out.push_back( t );
   return out;
}

/* The old words for money and mass, where a text uses them. */
bool oldUnits( const std::string &text )
{
   // The word boundaries let "creditsworthy" through, and "credit" without its s is not matched,
   // while "tonne" is caught with and without one. Case does not matter.
   static const std::regex words( R"(\b(credits|tonnes?)\b)", std::regex::icase );
   return std::regex_search( text, words );
}

/* The string literals of a script that put a count before a plural word
 * ("%d jumps") without going through n_(), which picks "1 jump" for one. */
std::vector<std::string> unpluralisedCounts( const std::string &lua )
{
   // A literal may not run over a line end, so a stray quotation mark spoils no more than its own
   // line.
   static const std::regex literal( R"re("((?:[^"\\\n]|\\.)*)")re" );
   static const std::regex plural( R"re(n_\s*\(\s*"(?:[^"\\]|\\.)*"\s*,\s*"(?:[^"\\]|\\.)*")re" );
   // Wants at least one letter before the final s, so "%d jumps" is found but the unit in "%d s"
   // is not.
   static const std::regex count( R"(%[di]\s+[A-Za-z]+s\b)" );
   /* Where the n_() calls' two forms lie. */
   std::vector<std::pair<size_t, size_t>> spans;
   // A first pass notes the stretches that n_() calls cover up to the end of their second literal;
   // the second pass excuses each literal that begins inside one. In n_( "%d jump", "%d jumps", n
   // ) the second text would otherwise be reported.
   for ( std::sregex_iterator m( lua.begin(), lua.end(), plural ), end; m != end; ++m )
      spans.push_back( { (size_t)m->position(), (size_t)( m->position() + m->length() ) } );
   std::vector<std::string> out;
   for ( std::sregex_iterator m( lua.begin(), lua.end(), literal ), end; m != end; ++m ) {
      size_t at      = m->position();
      bool   counted = std::any_of( spans.begin(), spans.end(), [&]( const auto &s ) {
         return at >= s.first && at < s.second;
      } );
      if ( !counted && std::regex_search( ( *m )[1].str(), count ) )
         out.push_back( ( *m )[1].str() );
   }
   return out;
}

} // namespace

/*
 * Everything in the pack a pilot reads speaks of money and cargo as the
 * game's screens do ("65 k¢", "14 kt", from the pack's fmt library), never
 * in "credits" or "tonnes": every script's texts (missions, events, AI
 * voices, the landing script, the HUD, the libraries) and every text of
 * the XML files.  A count before a plural word goes through n_(), so one
 * of a thing reads "1 jump".
 */
TEST( PackTest, PackTextsNameMoneyMassAndCountsAsTheScreensDo )
{
   int files = 0, texts = 0;
   for ( const char *ext : { ".lua", ".xml" } )
      for ( const fs::path &f : packFiles( ext ) ) {
         // Adds the file's path to any failure in this pass, as the failure itself shows only the
         // text.
         SCOPED_TRACE( f.string() );
         files++;
         for ( const std::string &t : readableTexts( f ) ) {
            texts++;
            EXPECT_FALSE( oldUnits( t ) ) << t;
         }
         if ( f.extension() == ".lua" )
            for ( const std::string &t : unpluralisedCounts( readAll( f ) ) )
               ADD_FAILURE() << "a count without n_(): " << t;
      }
   // Lower limits that fail the test if the walk or the extraction stops finding things, in which
   // case the checks above would pass without having looked at anything.
   EXPECT_GT( files, 200 );
   EXPECT_GT( texts, 1000 );

   /* The checks see what they look for, and only that. */
   EXPECT_EQ( playerTexts( "x = _( \"Paid %d credits.\" ) .. n_( \"%d tonne\", \"%d tonnes\", n )" ),
              ( std::vector<std::string>{ "Paid %d credits.", "%d tonne", "%d tonnes" } ) );
   for ( const char *t : { "Paid 12 credits.", "a tonne", "5 Tonnes of ore", "CREDITS" } )
      EXPECT_TRUE( oldUnits( t ) ) << t;
   // The near misses: the short units with a no-break space, the singular "credit", and a longer
   // word that merely begins like the plural.
   for ( const char *t : { "Paid 12\u00a0k\u00a2.", "the credit union", "14\u00a0kt", "creditsworthy" } )
      EXPECT_FALSE( oldUnits( t ) ) << t;
   EXPECT_EQ( xmlTextsOf( "<ship><description>Profit in tonnes.</description><price>9</price></ship>" ),
              ( std::vector<std::string>{ "Profit in tonnes.", "9" } ) );
   // Each row pairs a piece of Lua with the literals that must be reported, and an empty list
   // means none. The fourth row has a line break between the two forms, and the last shows that an
   // n_() call excuses only its own literals.
   const struct {
      const char *lua;
      std::vector<std::string> found;
   } counts[] = {
      { "s = string.format( \"%d jumps\", n )", { "%d jumps" } },
      { "s = string.format( _( \"For %d seconds\" ), n )", { "For %d seconds" } },
      { "s = string.format( n_( \"%d jump\", \"%d jumps\", n ), n )", {} },
      { "s = string.format( n_(\"#o%d raider left.\",\n  \"#o%d raiders left.\", n ), n )", {} },
      { "s = string.format( \"%d s\", n ) .. string.format( \"%d K\", t ) .. \"%s jumps\"", {} },
      { "s = \"%i ships\" .. n_( \"%d ship\", \"%d ships\", n )", { "%i ships" } },
   };
   for ( const auto &c : counts )
      EXPECT_EQ( unpluralisedCounts( c.lua ), c.found ) << c.lua;
}

/*
 * Every mission and event pays through the jobs library, which tells the
 * pilot what the pay is for.
 */
TEST( PackTest, ScriptsSayWhyTheyPay )
{
   // Sets up and takes down the engine's parts for itself, so this test passes or fails the same
   // when it is run alone.
   PHYSFS_init( NULL );
   ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
   lua_init();
   factions_load();
   missions_load();
   events_load();
   // `lua` is borrowed from the mission and event tables and not copied, so the scripts have to be
   // checked before events_cleanup() and missions_free() below.
   struct Script {
      std::string name;
      const char *lua;
   };
   std::vector<Script> scripts;
   for ( int i = 0; i < array_size( mission_stack ); i++ )
      scripts.push_back( { mission_stack[i].name, mission_stack[i].lua } );
   for ( int i = 0; i < array_size( event_data ); i++ )
      scripts.push_back( { event_data[i].name, event_data[i].lua } );
   ASSERT_GE( scripts.size(), 15u );
   for ( const Script &s : scripts )
      EXPECT_FALSE( paysSilently( s.lua ) ) << s.name;
   // Two known cases show that the pattern still tells a payment from a charge.
   EXPECT_TRUE( paysSilently( "player.pay( reward )" ) );
   EXPECT_FALSE( paysSilently( "player.pay( -FEE )" ) );
   events_cleanup();
   missions_free();
   factions_free();
   lua_exit();
   PHYSFS_deinit();
}

namespace {

/* Lines of a script that walk a table with pairs() or next(), whose order
 * follows the hash of the keys. */
std::vector<std::string> hashOrderWalks( const std::string &lua )
{
   // The character before the name may not belong to a word, nor be a dot or a colon. This lets
   // ipairs( ), self.next( ) and sys:next( ) through, as none of them is the built-in walk.
   static const std::regex walk( R"((^|[^A-Za-z0-9_.:])(pairs|next)\s*\()" );
   std::vector<std::string> out;
   std::istringstream       in( lua );
   std::string              line;
   while ( std::getline( in, line ) ) {
      // Cuts off a comment before the search, so a mention of pairs( ) in one is no fault. Without
      // a comment find() gives npos and the whole line is kept; the uncut line is what gets
      // reported.
      std::string code = line.substr( 0, line.find( "--" ) );
      if ( std::regex_search( code, walk ) )
         out.push_back( line );
   }
   return out;
}

} // namespace

/*
 * The same seed plays the same game: the Lua runtime seeds its string hash
 * afresh in every state, so a walk in hash order (pairs, next) would draw
 * random numbers, spawn pilots or run hooks in another order each run.  The
 * pack walks lists with ipairs, or a fixed list of keys.
 */
TEST( PackTest, ScriptsWalkTablesInAFixedOrder )
{
   int scripts = 0;
   for ( const auto &e : fs::recursive_directory_iterator( DAT ) ) {
      if ( !e.is_regular_file() || e.path().extension() != ".lua" )
         continue;
      scripts++;
      std::ifstream     f( e.path() );
      std::stringstream lua;
      lua << f.rdbuf();
      for ( const std::string &line : hashOrderWalks( lua.str() ) )
         ADD_FAILURE() << e.path().string() << ": " << line;
   }
   EXPECT_GT( scripts, 30 );
   /* The check sees what it looks for, and only that. */
   EXPECT_EQ( hashOrderWalks( "for k, v in pairs( t ) do\nlocal k = next(t)\n" ).size(), 2u );
   EXPECT_TRUE( hashOrderWalks( "for i, v in ipairs( t ) do -- not pairs( t )\n"
                                "x = self.next( t ) or sys:next()\n" )
                   .empty() );
}

/*
 * The README's section for pack authors names only what is there: the tools
 * it points to, the function that makes our polygons and the generators
 * that call it, and the equip scripts it describes, which every faction
 * with an `<equip>` of the pack follows.
 */
TEST( PackTest, TheReadmesRulesForModsNameWhatThePackAndToolsHold )
{
   const std::string readme = testutil_readFile( KELVARAN_SOURCE_DIR "/README.md" );
   size_t            b      = readme.find( "\n## Writing a mod\n" );
   ASSERT_NE( b, std::string::npos ) << "README.md has no section for pack authors";
   // Starts one character further on so as not to find the same heading again. A "###" heading
   // does not end the section, as a space must follow the second mark. If this is the last
   // section, the end is npos and substr() stops at the end of the text.
   size_t            e       = readme.find( "\n## ", b + 1 );
   const std::string section = readme.substr( b, e - b );

   /* Every file of the tools it names exists. */
   std::set<std::string> tools;
   // Takes only paths under tools/ that stand in backquotes. A set holds them, so one named
   // several times is checked, and counted towards the three below, only once.
   const std::regex      toolRe( "`(tools/[A-Za-z0-9_./-]+)`" );
   for ( std::sregex_iterator m( section.begin(), section.end(), toolRe ), end; m != end; ++m )
      tools.insert( ( *m )[1] );
   EXPECT_GE( tools.size(), 3u );
   for ( const std::string &t : tools )
      EXPECT_TRUE( fs::is_regular_file( KELVARAN_SOURCE_DIR "/" + t ) ) << t;

   /* The polygons' maker is defined where it says, and the generators it
    * names call it. */
   ASSERT_NE( section.find( "`write_polygons` in `tools/fleet_art.py`" ), std::string::npos );
   // The line break in front demands a definition at the start of a line, so neither a call nor an
   // indented function satisfies it.
   EXPECT_NE( testutil_readFile( KELVARAN_SOURCE_DIR "/tools/fleet_art.py" ).find( "\ndef write_polygons(" ),
              std::string::npos );
   // Checked from both sides: the section must name each generator, and the generator itself must
   // contain the call.
   for ( const char *gen : { "tools/gen_ships.py", "tools/gen_outfits.py" } ) {
      EXPECT_NE( section.find( std::string( "`" ) + gen + "`" ), std::string::npos ) << gen;
      EXPECT_NE( testutil_readFile( KELVARAN_SOURCE_DIR "/" + std::string( gen ) ).find( "write_polygons(" ),
                 std::string::npos )
         << gen;
   }

   /* Each faction's equip script defines equip( p ); the fallback is
    * equip_generic of factions/equip/generic.lua. */
   ASSERT_NE( section.find( "`factions/equip/NAME.lua`" ), std::string::npos );
   ASSERT_NE( section.find( "`equip_generic( p )`" ), std::string::npos );
   EXPECT_NE( testutil_readFile( DAT + "factions/equip/generic.lua" ).find( "\nfunction equip_generic(" ),
              std::string::npos );
   Doc factions( DAT + "faction.xml" );
   ASSERT_NE( factions.root(), nullptr );
   int equipped = 0;
   for ( xmlNodePtr f : children( factions.root(), "faction" ) ) {
      xmlNodePtr eq = child( f, "equip" );
      if ( eq == nullptr )
         continue;
      equipped++;
      // The faction's <equip> text is the script's file name without folder or extension. The
      // search is for the exact spelling, spaces included, so a script has to keep to "function
      // equip( p )".
      const std::string script = DAT + "factions/equip/" + text_of( eq ) + ".lua";
      EXPECT_NE( testutil_readFile( script ).find( "\nfunction equip( p )" ), std::string::npos )
         << script;
   }
   // Guards against a loop that checked nothing, for example if the element were renamed in
   // faction.xml.
   EXPECT_GE( equipped, 2 );
}
