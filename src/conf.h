/*
 * Configuration: the global settings record, "conf.lua" and the command line.
 */
#pragma once

#include <stddef.h>

/* Default developer save paths, below the write directory. */
#define DEV_SAVE_SYSTEM_DEFAULT "editor/ssys/"
#define DEV_SAVE_ASSET_DEFAULT  "editor/assets/"
#define DEV_SAVE_MAP_DEFAULT    "editor/outfits/maps/"

/* Default window size when the desktop mode cannot be used. */
#define RESOLUTION_W_DEFAULT 1280
#define RESOLUTION_H_DEFAULT 720

/* The user's settings; text fields own a heap copy or are null. */
typedef struct PlayerConf_ {
   char  *data;     /* Configured data path. */
   char  *datapath; /* Data path from "datapath.lua"; never stored. */
   char  *language; /* Language code; null for the system language. */
   double mouse_doubleclick;
   int    zoom_manual;
   int    doubletap_afterburn;
   int    rightclick_follow;
   int    save_compress;
   double compression_velocity;
   double compression_mult;
   double dt_mod; /* Kept in [0.25, 1]. */
   double autonav_abort;
   int    autonav_ignore_passive;
   int    width;
   int    height;
   int    explicit_size; /* Width or height came from the user. */
   int    resizable;
   int    borderless;
   int    fullscreen;
   int    modesetting;
   int    fsaa;
   int    vsync;
   int    minimize;
   int    colorblind;
   int    colorblind_mode;
   int    maxfps;
   int    showfps;
   int    showpause;
   double scalefactor;
   double nebu_scale;
   double gamma_correction;
   double bg_brightness;
   double map_overlay_opacity; /* Kept in [0, 1]. */
   double zoom_far;
   double zoom_near;
   int    nosound;
   int    al_efx;
   double volume;
   double sound;
   double music;
   int    joystick_index; /* Negative means none. */
   char  *joystick_name;
   int    repeat_delay;
   int    repeat_freq;
   double zoom_speed;
   double zoom_stars;
   int    font_size_console;
   int    font_size_intro;
   int    font_size_def;
   int    font_size_small;
   int    conf_nosave;
   int    devmode;
   int    devautosave;
   int    redirect_file;
   int    fpu_except;
   char  *dev_save_sys;
   char  *dev_save_asset;
   char  *dev_save_map;
} PlayerConf;

/* The configuration (whole run). */
extern PlayerConf conf;

/* Clears the record and fills it with the built-in defaults and the default key bindings. */
void conf_setDefaults( void );
/* Frees every text field and zeroes the record. */
void conf_cleanup( void );
/* Applies the command line; may end the program (help, version). */
void conf_parseCLI( int argc, char **argv );
/* Reads "conf.lua" into the record and the key bindings; 0 on success. */
int conf_loadConfig( const char *file );
/* Rewrites "conf.lua" after a backup; 0 on success, -1 on failure. */
int conf_saveConfig( const char *file );
/* Builds the whole new file from the old contents (may be null); returns a new buffer and its length. */
char *conf_buildConfig( const char *old, size_t oldlen, size_t *outlen );
/* Writes a text as a Lua string literal (nil for null); returns the bytes written. */
size_t quoteLuaString( char *str, size_t size, const char *text );
/* Whether a scale factor gives a logical screen of at least one pixel for the configured size. */
int conf_scaleValid( double scale );
