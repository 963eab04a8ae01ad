/*
 * The environment the tests' processes share.
 */
#pragma once

/* Points the GL driver's shader cache of this process and its children at
 * one folder of the build, unless the caller chose one. */
void testutil_shareShaderCache( void );
