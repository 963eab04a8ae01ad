pre
#include "missing.glsl"
post
