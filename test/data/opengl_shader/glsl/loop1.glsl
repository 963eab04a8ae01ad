#include "loop2.glsl"
