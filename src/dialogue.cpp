/*
 * Modal dialogues.  None open yet.
 */
#include "dialogue.h"

int dialogue_open = 0; /* Whole run. */
