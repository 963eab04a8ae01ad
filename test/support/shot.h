/*
 * Comparing drawn pictures with reference pictures of the same scene.
 */
#pragma once

#include <gtest/gtest.h>

/* Saves RGBA pixels read back from GL (bottom row first) as the shot name and
 * compares them with the reference PNG ref (top row first): success when ref
 * has at least minLit pixels that are not black and at most maxBad pixels
 * with a colour channel off by more than tolerance.  Records "worst" and
 * "bad" as properties of the running test. */
::testing::AssertionResult shot_looksAsBefore( const unsigned char *px, int w, int h,
                                               const char *name, const char *ref, int tolerance,
                                               int maxBad, int minLit );
