A
#include "b.glsl" tail
Z
