/*
 * Modal dialogues.  None open yet.
 */
#pragma once

/* The number of modal dialogues open. */
extern int dialogue_open;
