/*
 * Script module data: element access, copying, weighted sums and the
 * convolution, with their bounds.
 */
#include "data/qlua/testenv.h"
#include "qlua_data.h"

using QluaDataTest = LuaEnvTest;

// Positions count from 0 and sizes are in bytes. An element is a 4-byte float, so three of them
// take 12 bytes, and 0.1 comes back as 0.10000000149011612 after the loss of precision.
TEST_F( QluaDataTest, Module )
{
   qlua_env      env     = stdEnv( 1 );
   // paste takes the source, the destination offset, the source offset and the count. With offsets
   // 2 and 1 and count 2 the destination would end at 2 + 2 = 4 of 3, and the destination is
   // reported first when both ends are out of range. Huge positions are shown as 2147483647. The
   // set at 2^32 matters because cutting it to 32 bits would give the valid position 0. 2^61
   // elements of 4 bytes need 2^63 bytes, which ends in "Out of Memory".
   const LuaCase cases[] = {
      { "local d = data.new(3, 'number'); return d:get(2), d:getSize(), #d:getString()",
        "0|12|12" },
      { "return (data.new(3, 'number'):get(3))",
        "ERR: t:1: position argument out of bounds: 3 of 3 elements" },
      { "return (data.new(3, 'number'):get(-1))", "ERR: t:1: position argument must be positive!" },
      { "local d = data.new(1, 'number'); d:set(0, 0.1); return d:get(0)",
        "0.10000000149011612" },
      { "return (data.new(2, 'integer'))", "ERR: t:1: unknown data type 'integer'" },
      { "return (data.new(-1, 'number'))", "ERR: t:1: size argument must be positive!" },
      { "return data.new(0, 'number'):getSize()", "0" },
      { "local a, b = data.new(3, 'number'), data.new(3, 'number')\n"
        "a:paste(b, 2, 1, 2)",
        "ERR: t:2: size mismatch: out of bound access dest: 4 of 3 elements" },
      { "local a, b = data.new(3, 'number'), data.new(3, 'number')\n"
        "a:paste(b, 0, 2, 2)",
        "ERR: t:2: size mismatch: out of bound access of source: 4 of 3 elements" },
      /* Ends past 2^63 must not wrap round to pass the bounds tests. */
      { "local a, b = data.new(3, 'number'), data.new(3, 'number')\n"
        "a:paste(b, 2^62, 0, 2^62)",
        "ERR: t:2: size mismatch: out of bound access dest: 2147483647 of 3 elements" },
      { "local a, b = data.new(3, 'number'), data.new(3, 'number')\n"
        "a:paste(b, 0, 2^62, 2^62)",
        "ERR: t:2: size mismatch: out of bound access dest: 2147483647 of 3 elements" },
      { "local a, b = data.new(3, 'number'), data.new(3, 'number')\n"
        "a:paste(b, 0, 2^62 + 2^61, 2)",
        "ERR: t:2: size mismatch: out of bound access of source: 2147483647 of 3 elements" },
      { "return (data.new(3, 'number'):get(2^40))",
        "ERR: t:1: position argument out of bounds: 2147483647 of 3 elements" },
      { "data.new(3, 'number'):set(2^32, 1)",
        "ERR: t:1: position argument out of bounds: 2147483647 of 3 elements" },
      { "return (data.new(2^61, 'number'))", "ERR: t:1: Out of Memory" },
      { "local a, b = data.new(3, 'number'), data.new(3, 'number')\n"
        "a:paste(b, 0, 0, -1)",
        "ERR: t:2: position argument must be positive!" },
      { "local a, b = data.new(3, 'number'), data.new(2, 'number')\n"
        "b:set(0, 5); b:set(1, 6)\n"
        "local r = a:paste(b, 1, 0, 2)\n"
        "return r == a, a:get(0), a:get(1), a:get(2)",
        "true|0|5|6" },
      { "local a, b = data.new(2, 'number'), data.new(2, 'number')\n"
        "a:set(0, 4); b:set(0, 8); a:set(1, 1)\n"
        "local c = data.addWeighted(a, b, 0.25)\n"
        "local d = data.addWeighted(a, b, 1, 2, 3)\n"
        "return c:get(0), c:get(1), d:get(0), d:get(1)",
        "7|0.25|23|4" },
      { "data.addWeighted(data.new(2, 'number'), data.new(3, 'number'), 1)",
        "ERR: t:1: size mismatch: A has 2 elements but B has 3 elements" },
      { "local a, b = data.new(2, 'number'), data.new(2, 'number')\n"
        "b:set(1, 3); local eq1 = (a == b); a:set(1, 3)\n"
        "return eq1, a == b, a == data.new(3, 'number')",
        "false|true|false" },
      { "return (data.get({}, 1))",
        "ERR: t:1: bad argument #1 to 'get' (data expected, got table)" },
   };
   // addWeighted computes a * alpha + b * beta + bias, where beta defaults to 1 - alpha and the
   // bias to 0. With 4 and 8 and alpha 0.25 that is 1 + 6 = 7; with 1, 2 and 3 it is 4 + 16 + 3 =
   // 23. Equality compares contents, so two separate buffers become equal once their elements
   // match, and buffers of different lengths are unequal.
   EXPECT_LUA_CASES( env, cases );
}

TEST_F( QluaDataTest, NewIsReadWriteOnly )
{
   qlua_env ro = stdEnv( 0 );
   // The type name is invalid as well, so this also fixes the order of the checks: the environment
   // is refused before the arguments are looked at.
   EXPECT_EQ( run( ro, "data.new(2, 'integer')" ),
              "ERR: t:1: Cannot call dataL_new in read-only environment." );
}

TEST_F( QluaDataTest, Convolve2d )
{
   // The helpers are defined as globals of env by a chunk of their own, so this run has to come
   // before the cases, which call img for images and kernels alike.
   qlua_env env = stdEnv( 1 );
   /* img(w, h, f) builds a four-channel image whose channel c of pixel (x, y) is f(x, y, c). */
   run( env, "function img(w, h, f)\n"
             "  local d = data.new(w * h * 4, 'number')\n"
             "  for y = 0, h - 1 do for x = 0, w - 1 do for c = 0, 3 do\n"
             "    d:set((y * w + x) * 4 + c, f(x, y, c)) end end end\n"
             "  return d\n"
             "end\n"
             "function dump(d, n) local t = {} for i = 0, n - 1 do t[#t + 1] = d:get(i) end\n"
             "  return table.concat(t, ',') end" );
   // The result sizes fit w + (kw - 1) / 2 in whole numbers, and likewise for the height: a 2 wide
   // image with a 3 wide kernel gives 3, and a height of 2 with a kernel height of 5 gives 4. In
   // the box case the kernel covers 2, 2 and 1 image pixels at positions 0, 1 and 2 along an axis,
   // so the first value is 2 * 2 = 4 and the last is 1 * 1 = 1. A pixel has four channels of 4
   // bytes, hence the division of getSize() by 16.
   const LuaCase cases[] = {
      /* A 1x1 kernel of ones gives the image back. */
      { "local I = img(2, 2, function(x, y, c) return x + 2 * y + 10 * c end)\n"
        "local O, w, h = data.convolve2d(I, 2, 2, img(1, 1, function() return 1 end), 1, 1)\n"
        "return w, h, O == I",
        "2|2|true" },
      /* A 3x3 box kernel on a 2x2 image: a 3x3 result, the sums of the 2x2 windows. */
      { "local I = img(2, 2, function(x, y, c) return 1 end)\n"
        "local O, w, h = data.convolve2d(I, 2, 2, img(3, 3, function() return 1 end), 3, 3)\n"
        "local t = {} for y = 0, 2 do for x = 0, 2 do t[#t + 1] = O:get((y * 3 + x) * 4) end end\n"
        "return w, h, table.concat(t, ',')",
        "3|3|4,4,2,4,4,2,2,2,1" },
      /* Non-square kernels stay inside the image in both directions. */
      { "local I = img(3, 2, function() return 1 end)\n"
        "local O, w, h = data.convolve2d(I, 3, 2, img(1, 5, function() return 1 end), 1, 5)\n"
        "return w, h, O:getSize() / 16",
        "3|4|12" },
      { "local I = img(2, 3, function() return 1 end)\n"
        "local O, w, h = data.convolve2d(I, 2, 3, img(4, 2, function() return 1 end), 4, 2)\n"
        "return w, h, O:get(0)",
        "3|3|4" },
      { "data.convolve2d(data.new(4, 'number'), 2, 2, data.new(4, 'number'), 1, 1)",
        "ERR: t:1: size mismatch for data: got 2×2×4×4, expected 16" },
      { "data.convolve2d(data.new(4, 'number'), 1, 1, data.new(4, 'number'), 3, 3)",
        "ERR: t:1: size mismatch for data: got 3×3×4×4, expected 16" },
      { "local O, w, h = data.convolve2d(data.new(4, 'number'), -1, -1, data.new(4, 'number'), 1, 1)\n"
        "return w, h, O:getSize()",
        "0|0|0" },
   };
   // The last case passes the size check because -1 * -1 * 16 equals the 16 bytes given. Its
   // negative dimensions must then lead to an empty result and not to a negative size.
   EXPECT_LUA_CASES( env, cases );
}
