/*
 * Semantic versions: the program's own version and version texts compared
 * with it (data pack, saved games).
 */
#pragma once

/* The program's version text. */
#define KELVARAN_VERSION "0.12.0"

/* A parsed version; the texts are owned copies or null. */
typedef struct SemVer_ {
   int   major;      /* Major number. */
   int   minor;      /* Minor number. */
   int   patch;      /* Patch number. */
   char *prerelease; /* Text after the first "-", or null. */
   char *metadata;   /* Text after the first "+", or null. */
} SemVer;

/* The program's own version (whole run; parsed at start-up). */
extern SemVer version_binary;

/* Parses a version text into the record; 0 on success, -1 on failure. */
int semver_parse( const char *txt, SemVer *sv );
/* Frees the record's texts and clears it. */
void semver_free( SemVer *sv );
/* Compares two versions: +-3 major, +-2 minor, +-1 patch or pre-release, 0 equal; positive when a is higher. */
int semver_compare( const SemVer *a, const SemVer *b );
/* Parses KELVARAN_VERSION into version_binary; 0 on success, -1 on failure. */
int semver_initBinary( void );
/* Frees version_binary. */
void semver_exitBinary( void );
/* Compares a version text with the program's (see semver_compare); 0 with a warning when it does not parse. */
int qorv_versionCompare( const char *version );
