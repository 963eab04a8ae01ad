/*
 * Fuzzing helpers shared by the loaders' fuzz tests.
 */
#include "fuzz.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <string.h>

#include "testutil.h"

// Each byte of the label is folded into the seed as s * 31 + c, so tests with different labels
// normally draw different sequences from one seed, while the same seed and label repeat theirs
// exactly. With the built-in seed 0x5eed (24301), the label "a" gives 24301 * 31 + 97 = 753428.
FuzzRng fuzz_rng( const std::string &label )
{
   const char *seed_env = getenv( "KELVARAN_FUZZ_SEED" );
   FuzzRng     rng      = { seed_env != NULL ? strtoull( seed_env, NULL, 10 ) : 0x5eedULL };
   for ( unsigned char c : label )
      rng.s = rng.s * 31 + c;
   if ( rng.s == 0 )
      rng.s = 1; /* Zero is xorshift's fixed point. */
   return rng;
}

// A set variable wins over ci_default even when its text has no leading number; atoi then gives 0.
int fuzz_rounds( int ci_default )
{
   const char *rounds_env = getenv( "KELVARAN_FUZZ_ROUNDS" );
   return rounds_env != NULL ? atoi( rounds_env ) : ci_default;
}

// Only the variable's presence counts, not its value.
bool fuzz_campaign( void )
{
   return getenv( "KELVARAN_FUZZ_ROUNDS" ) != NULL;
}

// Appends elements in document order, parents before their children, so the root passed in by
// fuzz_mutateXml ends up at index 0.
static void fuzz_collectElements( xmlNodePtr n, std::vector<xmlNodePtr> &out )
{
   for ( ; n != NULL; n = n->next )
      if ( n->type == XML_ELEMENT_NODE ) {
         out.push_back( n );
         fuzz_collectElements( n->children, out );
      }
}

// Ops 0 and 1 work on the raw bytes and may leave text that no longer parses; ops 2 to 7 edit the
// parsed tree and write it out again.
std::string fuzz_mutateXml( const std::string &text, FuzzRng &rng )
{
   std::string s  = text;
   int         op = (int)rng.below( 8 );
   if ( op == 0 ) { /* Bit flips. */
      for ( int i = 0, n = 1 + (int)rng.below( 4 ); i < n; i++ )
         s[rng.below( s.size() )] ^= (char)( 1 << rng.below( 8 ) );
      return s;
   }
   if ( op == 1 ) /* Truncation. */
      return s.substr( 0, rng.below( s.size() ) );
   xmlDocPtr doc = xmlReadMemory( s.data(), (int)s.size(), NULL, NULL,
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING );
   std::vector<xmlNodePtr> els;
   fuzz_collectElements( xmlDocGetRootElement( doc ), els );
   // Text that does not parse gives a null document and no elements, and so also comes back
   // unchanged here.
   if ( els.size() < 2 ) {
      xmlFreeDoc( doc );
      return s;
   }
   // Index 0, the root, is never picked: with five elements the choice is 1 to 4. Deleting or
   // adding siblings therefore always happens inside the root.
   xmlNodePtr el = els[1 + rng.below( els.size() - 1 )];
   static const char *values[] = { "-1", "99999999999999999999999", "1e308", "-1e308", "nan",
                                   "inf", "abc", "", "0", "2147483648", "-2147483649",
                                   "4294967296", "0.5" };
   const size_t nvalues = sizeof( values ) / sizeof( *values );
   switch ( op ) {
   case 2: /* A deleted element. */
      // xmlFreeNode does not detach the node, so without the unlink its parent and siblings would
      // keep pointers to freed memory.
      xmlUnlinkNode( el );
      xmlFreeNode( el );
      break;
   case 3: /* A duplicated element. */
      xmlAddNextSibling( el, xmlCopyNode( el, 1 ) );
      break;
   case 4:
   case 5: /* A strange number or a wrong type as text. */
      // Setting the content also drops any child elements.
      xmlNodeSetContent( el, BAD_CAST values[rng.below( nvalues )] );
      break;
   case 6: { /* The same in one of its attributes. */
      int n = 0;
      for ( xmlAttrPtr a = el->properties; a != NULL; a = a->next )
         n++;
      xmlAttrPtr a = el->properties;
      // Without attributes n is 0, below gives 0 and a stays null, so the element is left as it
      // was.
      for ( size_t k = rng.below( n ); k > 0; k-- )
         a = a->next;
      if ( a != NULL )
         xmlSetProp( el, a->name, BAD_CAST values[rng.below( nvalues )] );
      break;
   }
   case 7: { /* Deep nesting. */
      xmlNodePtr outer = xmlNewNode( NULL, el->name );
      xmlNodePtr inner = outer;
      // Adds 50 to 349 levels beneath outer, each the only child of the one before.
      for ( int i = 0, n = 50 + (int)rng.below( 300 ); i < n; i++ )
         inner = xmlNewChild( inner, NULL, el->name, NULL );
      // Once linked in, the chain belongs to the document and is freed with it.
      xmlAddNextSibling( el, outer );
      break;
   }
   }
   xmlChar *mem;
   int      len;
   xmlDocDumpMemory( doc, &mem, &len );
   s.assign( (const char *)mem, len );
   xmlFree( mem );
   xmlFreeDoc( doc );
   return s;
}

std::string fuzz_mutateBytes( const std::string &data, FuzzRng &rng )
{
   std::string s = data;
   if ( s.empty() )
      return std::string( 1 + rng.below( 64 ), (char)rng.next() );
   static const uint32_t words[] = { 0u,          1u,          2u,          4u,
                                     0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffffcu,
                                     0x950412deu, 0xde120495u, 28u,         0x10000u };
   // One to three mutations pile up on the same data; a truncation or removal that empties it ends
   // the loop, as the cases need a byte to pick.
   for ( int k = 0, n = 1 + (int)rng.below( 3 ); k < n && !s.empty(); k++ ) {
      switch ( rng.below( 7 ) ) {
      case 0: /* Bit flips. */
         s[rng.below( s.size() )] ^= (char)( 1 << rng.below( 8 ) );
         break;
      case 1: { /* An odd byte: a separator, an end, a format character. */
         static const char odd[] = { 0, '%', 'n', ';', '\n', '$', '*', (char)0xff };
         s[rng.below( s.size() )] = odd[rng.below( sizeof( odd ) )];
         break;
      }
      case 2: { /* An odd word at a word boundary (sizes, counts, offsets). */
         if ( s.size() < 4 )
            break;
         uint32_t w = words[rng.below( sizeof( words ) / sizeof( *words ) )];
         // Half the time the word is instead the current size less 0 to 7, to land on or just
         // below the real length.
         if ( rng.below( 2 ) )
            w = (uint32_t)( s.size() - rng.below( 8 ) );
         // Only whole words are targets: 10 bytes allow offsets 0 and 4.
         memcpy( &s[4 * rng.below( s.size() / 4 )], &w, 4 );
         break;
      }
      case 3: /* Truncation. */
         s.resize( rng.below( s.size() ) );
         break;
      case 4: { /* A copied block elsewhere. */
         size_t a = rng.below( s.size() ), n = 1 + rng.below( 32 );
         // substr stops at the end of the data: from offset 8 of 10 bytes, at most 2 are copied.
         // The insert position may equal the size, which appends.
         std::string block = s.substr( a, n );
         s.insert( rng.below( s.size() + 1 ), block );
         break;
      }
      case 5: { /* A removed block. */
         size_t a = rng.below( s.size() );
         s.erase( a, 1 + rng.below( 16 ) );
         break;
      }
      default: /* A random byte. */
         s[rng.below( s.size() )] = (char)rng.next();
         break;
      }
   }
   return s;
}

// Cases must be numbered from 0 without gaps; one that reads as empty also ends the list, hiding
// any after it.
std::vector<std::string> fuzz_corpus( const std::string &dir, const std::string &suffix )
{
   std::vector<std::string> out;
   for ( int i = 0;; i++ ) {
      std::string text = testutil_readFile( dir + "/case" + std::to_string( i ) + suffix );
      if ( text.empty() )
         break;
      out.push_back( text );
   }
   return out;
}
