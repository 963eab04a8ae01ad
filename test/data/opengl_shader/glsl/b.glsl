B1
#include "c.glsl"
