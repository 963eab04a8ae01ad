/*
 * The environment the tests' processes share.
 */
#pragma once

/* Points the GL driver's shader cache of this process and its children at
 * one folder of the build, unless the caller chose one. */
void testutil_shareShaderCache( void );
/* Sets up the bounded children of testutil_runBoundedAfresh (after the
 * test framework's own start): counts each case's calls, and in a process
 * started for one of them, remembers which. */
void testutil_boundedInit( void );
