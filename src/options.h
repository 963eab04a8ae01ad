/*
 * Options: the video settings' live handlers.  The options window itself is
 * not built yet; its handlers take their values directly.
 */
#pragma once

/* Set once a change needs a restart to take effect (whole run). */
extern int opt_restart;

/* Applies a video mode; 0 when it was kept.  confirm asks to keep it (needs dialogues). */
int opt_setVideoMode( int w, int h, int fullscreen, int confirm );
/* Sets the gamma correction (rounded to two decimals) and applies it. */
void opt_setGamma( double gamma );
/* Switches the colour-blindness filter on or off with the configured mode. */
void opt_checkColorblind( int on );
/* Chooses the colour-blindness mode (0-7) and reapplies the filter when on. */
void opt_videoColorblindMode( int mode );
