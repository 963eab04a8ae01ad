/*
 * Script module tk: modal dialogues for scripts (messages, questions, text
 * input, choices, lists, an outfit merchant and script-drawn dialogues).
 */
#pragma once

#include "qlua.h"

/* Method table of the tk module. */
extern const luaL_Reg tk_methods[];
