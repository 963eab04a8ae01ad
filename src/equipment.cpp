/*
 * The equipment tab.  Placeholder until refitting is built: the tab stays empty.
 */
#include "equipment.h"

unsigned int equipment_wid = 0;

void equipment_open( unsigned int wid )
{
   equipment_wid = wid;
}

void equipment_regenLists( unsigned int wid, int outfits, int ships )
{
   (void)wid;
   (void)outfits;
   (void)ships;
}

void equipment_updateShips( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
}

void equipment_updateOutfits( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
}

void equipment_cleanup( void )
{
   equipment_wid = 0;
}
