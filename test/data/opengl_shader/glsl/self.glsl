x
#include "self.glsl"
