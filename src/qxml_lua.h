/*
 * Lua values in saved-game XML: the entries of a script environment written
 * as a tree of <data> elements and read back.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stddef.h>

#include "qlua.h"
#include "qxml_lua.h"
#include "qxml.h"

/* Buffer size that holds any number's exact text. */
#define QXML_NUMBER_MAX 32
/* The shortest decimal text that reads back as exactly the same double. */
void qxml_numberText( char *buf, size_t size, double n );

/* Writes the entry whose key and value are on top of the stack, then pops the value. */
int qxml_persistDataNode( lua_State *L, xmlTextWriterPtr writer, int intable );
/* Reads every <data> element of the node list into the table on top of the stack. */
int qxml_unpersistDataNode( lua_State *L, xmlNodePtr parent );
/* Writes one leaf <data> element. */
void qxml_saveData( xmlTextWriterPtr writer, const char *type,
                    const char *name, size_t name_len, const char *value,
                    int keynum );
/* Writes the key as name, or as name_base64 when it is not plain text. */
void qxml_saveNameAttribute( xmlTextWriterPtr writer, const char *name,
                             size_t name_len );
/* True when the bytes may be stored as plain XML text. */
int qxml_isPlainText( const char *s, size_t len );

/* The deepest a table inside a saved global may be nested (a table
 * directly in the environment is 1): far beneath the parser's 256 levels
 * of elements, which the save's own elements share.  Deeper ones are not
 * saved. */
#define QXML_TABLE_DEPTH_MAX 200
/* The bytes a key or string takes in a save: plain, or in base64. */
size_t qxml_savedLen( const char *s, size_t len, int attr );
/* Argument idx as a string a saved game can hold, as an attribute value
 * when attr, else as element text: raises a script error when it holds a
 * byte XML cannot (a control character, invalid UTF-8) or takes more than
 * XML_TEXT_MAX bytes as saved, or when the save has no room left for it
 * (save_checkRoom). */
const char *qxml_checkSaveText( lua_State *L, int idx, int attr );
/* qxml_checkSaveText for the news, whose writer stores each escape
 * character (byte 27) as the four characters "\\027". */
const char *qxml_checkSaveNews( lua_State *L, int idx );

/* Sets the room the saved globals of all scripts have in the next document
 * written into memory (xmlw_newMemory): an entry that would pass it is left
 * out, with every entry of its environment after it, and warned when warn
 * is set.  A negative budget is no limit. */
void qxml_saveBudget( int64_t budget, int warn );
/* The bytes the saved globals took in the document last written, and in
 * *cut whether it left some out for room. */
int64_t qxml_savedGlobals( int *cut );

/* Writes an environment's saveable entries as the children of the open
 * element; owner names the script in warnings.  A value a save cannot
 * hold (a text over XML_TEXT_MAX, a table nested deeper than
 * QXML_TABLE_DEPTH_MAX, an entry past the room qxml_saveBudget gives) is
 * left out with a warning, so the save stays whole. */
void qxml_saveEnv( xmlTextWriterPtr writer, qlua_env env, const char *owner );
/* Reads <data> children into an environment, leaving its reserved names alone. */
void qxml_loadEnv( xmlNodePtr parent, qlua_env env );
