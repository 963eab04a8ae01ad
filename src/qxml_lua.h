/*
 * Lua values in saved-game XML: the entries of a script environment written
 * as a tree of <data> elements and read back.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stddef.h>

#include "qlua.h"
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

/* Writes an environment's saveable entries as the children of the open element. */
void qxml_saveEnv( xmlTextWriterPtr writer, qlua_env env );
/* Reads <data> children into an environment, leaving its reserved names alone. */
void qxml_loadEnv( xmlNodePtr parent, qlua_env env );
