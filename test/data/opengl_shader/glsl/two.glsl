#include "b.glsl"
#include "c.glsl"
