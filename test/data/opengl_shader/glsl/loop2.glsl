#include "loop3.glsl"
