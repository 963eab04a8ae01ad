/*
 * Fuzzing helpers shared by the loaders' fuzz tests: a seeded generator,
 * mutations of XML documents and of binary files, and the kept corpus.
 *
 * Each fuzz test runs a fixed number of inputs in CI; KELVARAN_FUZZ_ROUNDS
 * sets another number for a long campaign and KELVARAN_FUZZ_SEED another
 * start, so that a campaign can be split over processes and any failing
 * input replayed.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

/* A seeded xorshift generator, so a failing case can be replayed. */
struct FuzzRng {
   uint64_t s;
   uint64_t next( void )
   {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return s;
   }
   size_t below( size_t n ) { return n > 0 ? next() % n : 0; }
};

/* A generator for one fuzz run: KELVARAN_FUZZ_SEED (or a fixed seed) mixed with the label. */
FuzzRng fuzz_rng( const std::string &label );
/* The number of inputs of a run: KELVARAN_FUZZ_ROUNDS, or the CI default. */
int fuzz_rounds( int ci_default );
/* Whether KELVARAN_FUZZ_ROUNDS asks for a long campaign rather than the CI run. */
bool fuzz_campaign( void );
/* One mutation of an XML document: bytes, or its element tree. */
std::string fuzz_mutateXml( const std::string &text, FuzzRng &rng );
/* One mutation of a binary file: flipped bits, odd bytes and words, cuts and copies. */
std::string fuzz_mutateBytes( const std::string &data, FuzzRng &rng );
/* The kept corpus of a directory: "case0" + suffix, "case1" + suffix, ... up to the first gap. */
std::vector<std::string> fuzz_corpus( const std::string &dir, const std::string &suffix );
