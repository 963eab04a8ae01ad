#include "loop1.glsl"
