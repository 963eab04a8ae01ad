/*
 * Save elements in memory: what a writer puts in a save's root element, as
 * text, and a reader run over such text.
 */
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlwriter.h>

#include <string>

/* The document a writer makes inside the root element "kelvaran_save". */
inline std::string save_element( int ( *write )( xmlTextWriterPtr ) )
{
   xmlBufferPtr     buf = xmlBufferCreate();
   xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
   xmlTextWriterStartDocument( w, NULL, "UTF-8", NULL );
   xmlTextWriterStartElement( w, BAD_CAST "kelvaran_save" );
   write( w );
   xmlTextWriterEndElement( w );
   xmlTextWriterEndDocument( w );
   xmlFreeTextWriter( w );
   std::string s( (const char *)xmlBufferContent( buf ) );
   xmlBufferFree( buf );
   return s;
}

/* Runs a reader on the root element of the text. */
inline void load_element( int ( *read )( xmlNodePtr ), const std::string &text )
{
   xmlDocPtr doc = xmlParseMemory( text.c_str(), (int)text.size() );
   ASSERT_NE( doc, nullptr ) << text;
   read( xmlDocGetRootElement( doc ) );
   xmlFreeDoc( doc );
}
