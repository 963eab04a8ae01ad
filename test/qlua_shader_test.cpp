/*
 * Script module shader under Xvfb: uniforms and samplers, drawing a quad
 * with gfx.renderTexH, and a script pass in the post-processing chain.
 */
#include "array.h"
#include "qlua_gfx_fixture.h"
#include "qlua_shader.h"
#include "qlua_tex.h"

namespace {

using QluaShader = QluaGfxFixture;

// Checks the script shader type from construction to drawn pixels: snippets compile shaders and
// send uniforms, and the results are read back from the GL program, from the C struct or from the
// window. The GLSL sources are C strings that defineSources turns into script globals, so a
// snippet can name them. envShader goes the other way and fetches the C side of a shader a snippet
// made. ppFrame runs one whole frame through the post-processing layers for the last test.
const char *VERT = "#version 140\n"
                   "uniform mat4 ClipSpaceFromLocal;\n"
                   "uniform mat4 ViewSpaceFromLocal;\n"
                   "in vec4 VertexPosition;\n"
                   "in vec4 VertexTexCoord;\n"
                   "out vec2 uv;\n"
                   "void main( void ) {\n"
                   "   uv = ( ViewSpaceFromLocal * VertexTexCoord ).xy;\n"
                   "   gl_Position = ClipSpaceFromLocal * VertexPosition;\n"
                   "}\n";

/* MainTex tinted, plus a second sampler; "unused" is dropped by the compiler. */
const char *FRAG = "#version 140\n"
                   "uniform sampler2D MainTex;\n"
                   "uniform sampler2D extra1;\n"
                   "uniform sampler2D extra2;\n"
                   "uniform vec4 ConstantColor;\n"
                   "uniform vec3 tint;\n"
                   "uniform int mode;\n"
                   "uniform float weight;\n"
                   "uniform float unused;\n"
                   "in vec2 uv;\n"
                   "out vec4 colour_out;\n"
                   "void main( void ) {\n"
                   "   vec4 c = ConstantColor * vec4( tint, 1.0 ) * texture( MainTex, uv );\n"
                   "   c += weight * ( texture( extra1, uv ) + texture( extra2, uv ) );\n"
                   "   colour_out = ( mode == 2 ) ? c : vec4( 0.0, 0.0, 0.0, 1.0 );\n"
                   "}\n";

/* A full-screen pass that inverts the image. */
const char *PP_VERT = "#version 140\n"
                      "uniform mat4 ClipSpaceFromLocal;\n"
                      "in vec4 VertexPosition;\n"
                      "out vec2 tex_coord;\n"
                      "void main( void ) {\n"
                      "   tex_coord = vec2( VertexPosition.x, 1.0 - VertexPosition.y );\n"
                      "   gl_Position = ClipSpaceFromLocal * VertexPosition;\n"
                      "}\n";
// Only the colour is inverted and alpha is fixed at 1, so red (1, 0, 0) comes out as cyan (0, 1,
// 1) and a second run of the pass restores the input.
const char *PP_FRAG = "#version 140\n"
                      "uniform sampler2D MainTex;\n"
                      "in vec2 tex_coord;\n"
                      "out vec4 colour_out;\n"
                      "void main( void ) {\n"
                      "   colour_out = vec4( 1.0 - texture( MainTex, tex_coord ).rgb, 1.0 );\n"
                      "}\n";

/* Defines vert, frag, ppvert and ppfrag in env, and 1 × 1 textures of solid colour. */
void defineSources( qlua_env env )
{
   const struct {
      const char *name, *src;
   } srcs[] = { { "vert", VERT }, { "frag", FRAG }, { "ppvert", PP_VERT },
                { "ppfrag", PP_FRAG } };
   for ( const auto &s : srcs ) {
      lua_pushstring( qorvL, s.src );
      qlua_setenv( env, s.name );
   }
   // The chunk has to be run, not just loaded, for solid to become a global of env. One RGBA texel
   // is four numbers, hence data.new( 4 ); alpha is fixed at 1.
   const char *code =
      "function solid( r, g, b )\n"
      "   local d = data.new( 4, 'number' )\n"
      "   d:set( 0, r ); d:set( 1, g ); d:set( 2, b ); d:set( 3, 1 )\n"
      "   return tex.new( d, 1, 1 )\n"
      "end\n";
   qlua_dobufenv( env, code, strlen( code ), "=sources" );
}

/* The shader kept in the environment under name. */
LuaShader *envShader( qlua_env env, const char *name )
{
   qlua_getenv( env, name );
   // A global that is missing or of another type gives NULL, which the caller can assert on.
   LuaShader *s = lua_isshader( qorvL, -1 ) ? lua_toshader( qorvL, -1 ) : NULL;
   // The value is popped before its pointer is returned, so the caller relies on the script's
   // global to keep the shader from being collected.
   lua_pop( qorvL, 1 );
   return s;
}

/* A script's source past any real shader's size is refused before the
 * driver compiles it; one padded with comments to near the bound compiles. */
TEST_F( QluaShader, ASourceTooLongIsRefusedBeforeItCompiles )
{
   qlua_env env = gfxEnv( 1 );
   defineSources( env );
   // Newlines leave the GLSL itself valid, so length is the one thing wrong with this source. The
   // search is for a part of the message because an error position may stand before it.
   EXPECT_NE( run( env, "return shader.new( frag .. string.rep( '\\n', 1e8 ), vert )" )
                 .find( "shader source is too long" ),
              std::string::npos );
   // The padding line is 18 bytes long, so each source grows by 12000 × 18 = 216,000 bytes and
   // must still compile.
   EXPECT_EQ( run( env, "local pad = string.rep( '// a comment line\\n', 12000 )\n"
                        "return shader.new( frag .. pad, vert .. pad ) ~= nil" ),
              "true" );
}

// The script calls run in order on one shader, so the reads after the loop see what the earlier
// rows sent.
TEST_F( QluaShader, UniformsAndSamplers )
{
   qlua_env env = gfxEnv( 1 );
   defineSources( env );
   ASSERT_EQ( run( env, "s = shader.new( frag, vert ); white = solid( 1, 1, 1 )" ), "" );
   LuaShader *s = envShader( env, "s" );
   ASSERT_NE( s, nullptr );

   /* Two samplers besides MainTex, on units 1 and 2. */
   ASSERT_EQ( array_size( s->tex ), 2 );
   // Each entry holds its unit in two forms: active is the GL enum, value the plain index that a
   // sampler uniform is set to.
   EXPECT_EQ( s->tex[0].active, (GLenum)GL_TEXTURE1 );
   EXPECT_EQ( s->tex[0].value, 1 );
   EXPECT_EQ( s->tex[1].active, (GLenum)GL_TEXTURE2 );
   EXPECT_EQ( s->tex[1].value, 2 );
   // No texture has been sent to the sampler yet, so its name is still 0.
   EXPECT_EQ( s->tex[0].texid, 0u );

   // The run helper joins results with '|' and puts 'ERR: ' before a raised error. Argument
   // numbers count the shader as 1 and the uniform's name as 2: with 0.25 and 0.5 as 3 and 4, the
   // missing third float is #5. A table is one argument, so a bad element is told by its index
   // inside argument 3.
   struct {
      const char *code, *expect;
   } cases[] = {
      { "return s:hasUniform( 'tint' ), s:hasUniform( 'unused' ), s:hasUniform( 'MainTex' )",
        "true|false|true" },
      { "s:send( 'unused', 1 )", "ERR: t:1: Shader does not have uniform 'unused'!" },
      { "s:sendRaw( 'unused', 1 ); return true", "true" },
      { "s:send( 'tint', 0.25, 0.5, 1 ); s:send( 'tint', { 0.25, 0.5, 1 } ); return true", "true" },
      { "shader.send( s, 'tint', { 0.25, 'x', 1 } )",
        "ERR: t:1: bad argument #3 to 'send' (number expected at index 2, got string)" },
      { "shader.send( s, 'tint', 0.25, 0.5 )",
        "ERR: t:1: bad argument #5 to 'send' (number expected, got no value)" },
      { "s:send( 'tint', 0.25, '0.5', 1 ); return true", "true" },
      { "shader.send( s, 'extra1', 3 )", "ERR: t:1: bad argument #3 to 'send' (tex expected, got number)" },
      { "s:send( 'mode', 2.9 ); return true", "true" },
      { "s:send( 'extra1', white ); return true", "true" },
      { "return s == s, s == shader.new( frag, vert )", "true|false" },
      { "local t = shader.new( 'not glsl', vert ); return t", "ERR: t:1: shader failed to compile!" },
      { "local t = shader.new( frag ); return t",
        "ERR: t:1: bad argument #2 to 'new' (string expected, got no value)" },
      { "local t = shader.send( 3, 'x' ); return t",
        "ERR: t:1: bad argument #1 to 'send' (shader expected, got number)" },
   };
   // Capturing starts before the rows run; the clear further down drops what they logged, so the
   // later checks see the output of their own call alone.
   LogCapture log;
   for ( const auto &c : cases )
      EXPECT_EQ( run( env, c.code ), c.expect ) << c.code;

   /* The values reached the program: integers truncated toward zero. */
   GLint   mode;
   GLfloat tint[3];
   glGetUniformiv( s->program, glGetUniformLocation( s->program, "mode" ), &mode );
   // The three accepted sends of tint all carry 0.5 in the middle: as a plain argument, inside a
   // table, and as the string '0.5'.
   glGetUniformfv( s->program, glGetUniformLocation( s->program, "tint" ), tint );
   EXPECT_EQ( mode, 2 );
   EXPECT_FLOAT_EQ( tint[1], 0.5f );
   GLint prog;
   // Neither compiling nor sending may leave its program current, so the binding has to read 0
   // after all the rows.
   glGetIntegerv( GL_CURRENT_PROGRAM, &prog );
   EXPECT_EQ( prog, 0 );

   /* A texture sent to a sampler is kept for drawing; MainTex takes the drawn one. */
   qlua_getenv( env, "white" );
   GLuint white = lua_totex( qorvL, -1 )->texture;
   lua_pop( qorvL, 1 );
   EXPECT_EQ( s->tex[0].texid, white );
   // Nothing was sent to extra2, so its entry must still be 0 after extra1 got a texture.
   EXPECT_EQ( s->tex[1].texid, 0u );
   log.clear();
   // Neither send raises an error: each is ignored with a log line, so the snippet ends normally.
   // The number in the second message is the GL type of the mat4 uniform.
   EXPECT_EQ( run( env, "s:send( 'MainTex', white ); s:send( 'ClipSpaceFromLocal', 1 )" ), "" );
   EXPECT_EQ( s->tex[1].texid, 0u );
   EXPECT_TRUE( log.contains( "takes the texture being drawn" ) );
   EXPECT_TRUE( log.contains( "Unsupported shader uniform type '35676' for uniform "
                              "'ClipSpaceFromLocal'. Ignoring." ) );
}

// The rows share one shader and depend on what the earlier ones left: the third puts weight back
// to 0 for the fourth, and the last changes tint.
TEST_F( QluaShader, DrawsATexturedQuad )
{
   qlua_env env = gfxEnv( 1 );
   defineSources( env );
   // FRAG paints plain black unless mode is 2, so that is sent first. H takes the unit square to x
   // and y from 100 to 150 in a 1280 × 720 window.
   ASSERT_EQ( run( env, "s = shader.new( frag, vert ); s:send( 'mode', 2 )\n"
                        "s:send( 'tint', 1, 0, 0 ); s:send( 'weight', 0 )\n"
                        "s:send( 'extra1', solid( 0, 1, 0 ) )\n"
                        "H = transform.ortho( 0, 1280, 0, 720, -1, 1 ):translate( 100, 100 ):scale( 50, 50 )\n"
                        "white = solid( 1, 1, 1 )" ),
              "" );
   // The drawn colour is colour × tint × texture. With a red tint, white gives red, while a blue
   // colour or a cyan texture gives black. With weight 1 the green extra1 is added, and red plus
   // green is yellow. With a white tint the cyan texture comes through unchanged, so the nil
   // colour acts as white.
   struct {
      const char *code;
      int         r, g, b;
   } cases[] = {
      { "gfx.renderTexH( white, s, H )", 255, 0, 0 },
      { "gfx.renderTexH( white, s, H, colour.new( 0, 0, 1 ) )", 0, 0, 0 },
      { "s:send( 'weight', 1 ); gfx.renderTexH( white, s, H ); s:send( 'weight', 0 )", 255, 255, 0 },
      { "gfx.renderTexH( solid( 0, 1, 1 ), s, H )", 0, 0, 0 },
      { "s:send( 'tint', 1, 1, 1 ); gfx.renderTexH( solid( 0, 1, 1 ), s, H, nil, transform.new() )",
        0, 255, 255 },
   };
   for ( const auto &c : cases ) {
      // Without this the quad of the row before would still be in the window and could pass for
      // this row's.
      clear();
      ASSERT_EQ( run( env, c.code ), "" ) << c.code;
      // 125 is the middle of the quad's 100 to 150; x = 175 lies 25 pixels past its right edge and
      // must stay black.
      EXPECT_TRUE( gfxPixelIs( pixel( 125, 125 ), c.r, c.g, c.b ) ) << c.code;
      EXPECT_TRUE( gfxPixelIs( pixel( 175, 125 ), 0, 0, 0 ) ) << c.code;
   }
}

/* Draws a red square through every post-processing layer; the window pixels in and beside it. */
void ppFrame( qlua_env env, GfxPixel *in, GfxPixel *out )
{
   // The square has to be drawn between the start and the layer loop, since the layers work on
   // what has been drawn by then. The pixels are read after the last layer.
   render_fboStart();
   const char *draw = "gfx.renderRect( 100, 100, 50, 50, colour.new( 1, 0, 0 ) )";
   qlua_dobufenv( env, draw, strlen( draw ), "=draw" );
   for ( int layer = 0; layer < PP_LAYER_MAX; layer++ )
      render_fboLayer( layer, 0. );
   *in  = QluaGfxFixture::pixel( 125, 125 );
   *out = QluaGfxFixture::pixel( 300, 300 );
}

// Follows the pass count of each layer and two pixels through adding, removing and collecting.
// Every frame draws the same scene, so a changed pixel comes from the passes.
TEST_F( QluaShader, PostProcessingPass )
{
   qlua_env env = gfxEnv( 1 );
   defineSources( env );
   ASSERT_EQ( run( env, "pp = shader.new( ppfrag, ppvert )" ), "" );
   GfxPixel in, out;
   // The frame without passes is the baseline: red inside the square, black beside it.
   ppFrame( env, &in, &out );
   EXPECT_TRUE( gfxPixelIs( in, 255, 0, 0 ) );
   EXPECT_TRUE( gfxPixelIs( out, 0, 0, 0 ) );

   /* Added twice, it is one pass. */
   EXPECT_EQ( run( env, "return pp:addPPShader(), pp:addPPShader( 'game', 5 )" ), "true|true" );
   // The first call named no layer and took the final one. The second returned true as well, yet
   // neither moved the pass to the game layer nor added another there.
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 1 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_GAME ), 0 );
   ppFrame( env, &in, &out );
   // One inversion turns red (255, 0, 0) into (0, 255, 255), and the black beside it into white.
   EXPECT_TRUE( gfxPixelIs( in, 0, 255, 255 ) );
   EXPECT_TRUE( gfxPixelIs( out, 255, 255, 255 ) );

   LogCapture log;
   // The second removal finds nothing, which is no script error: it returns false and logs a
   // warning.
   EXPECT_EQ( run( env, "return pp:rmPPShader(), pp:rmPPShader()" ), "true|false" );
   EXPECT_TRUE( log.contains( "Trying to remove non-existant post-processing shader" ) );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 0 );
   ppFrame( env, &in, &out );
   EXPECT_TRUE( gfxPixelIs( in, 255, 0, 0 ) );

   /* Two inversions on two layers give the image back. */
   EXPECT_EQ( run( env, "pp2 = shader.new( ppfrag, ppvert )\n"
                        "return pp:addPPShader( 'game' ), pp2:addPPShader( 'gui', -3 )" ),
              "true|true" );
   // The game layer's pass makes the square cyan and the gui layer's makes it red again. Had one
   // of them not run, the black pixel would be white.
   ppFrame( env, &in, &out );
   EXPECT_TRUE( gfxPixelIs( in, 255, 0, 0 ) );
   EXPECT_TRUE( gfxPixelIs( out, 0, 0, 0 ) );

   /* A collected shader takes its pass with it. */
   EXPECT_EQ( run( env, "pp, pp2 = nil, nil; collectgarbage(); collectgarbage()" ), "" );
   // No script removed these passes: dropping the two globals and collecting was enough, so no
   // layer keeps a pass whose shader is gone.
   EXPECT_EQ( render_postprocessCount( PP_LAYER_GAME ), 0 );
   EXPECT_EQ( render_postprocessCount( PP_LAYER_GUI ), 0 );

   EXPECT_EQ( run( env, "local ok = shader.new( ppfrag, ppvert ):addPPShader( 'hud' ); return ok" ),
              "ERR: t:1: Layer was 'hud', but must be one of 'final' or 'game'" );
   // A refused layer name must not fall back to the final layer, where a call without a name goes.
   EXPECT_EQ( render_postprocessCount( PP_LAYER_FINAL ), 0 );
}

} // namespace
