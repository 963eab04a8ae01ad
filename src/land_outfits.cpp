/*
 * The outfitter.  Placeholder until the shop is built: the tab stays empty.
 */
#include "land_outfits.h"

void outfits_open( unsigned int wid, const struct Outfit_ **outfits )
{
   (void)wid;
   (void)outfits;
}

void outfits_update( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
}

void outfits_regenList( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
}

void outfits_updateEquipmentOutfits( void ) {}

void outfits_cleanup( void ) {}
