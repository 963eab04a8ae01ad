--[[
   The standard HUD.

   Status panel (bottom right): shield, armour, energy, fuel and speed bars,
   heat and the weapon sets with ammunition and cooldown.  Above it the
   target panel, top right the navigation panel; the radar, message log and
   objectives sit on the left.  Everything is laid out from the screen size,
   so larger windows only move the panels outwards.

   Pilot readings come through the pilot module; a reading the engine does
   not offer is shown as unknown instead of stopping the HUD.
--]]

local W, H
local pp
local fsmall, fdef
local target, tgfx
local nav_planet, nav_jump
local cooldown
local tex_radar, tex_header

local PANEL_W   = 300
local BAR_H     = 12
local MARGIN    = 15

-- Colours are made in create(): the colour module arrives after this top level.
local col_panel, col_frame, col_title, col_text, col_dim, col_empty, col_shield, col_armour, col_energy, col_fuel, col_speed, col_heat, col_cool

-- Calls a method of an object when the engine provides it.
local function ask( obj, method, ... )
   if obj == nil then return nil end
   local f = obj[method]
   if type( f ) ~= "function" then return nil end
   local ok, a, b, c, d = pcall( f, obj, ... )
   if not ok then return nil end
   return a, b, c, d
end

local function panel( x, y, w, h, title )
   gfx.renderRect( x, y, w, h, col_panel )
   gfx.renderRect( x, y, w, h, col_frame, true )
   if tex_header then
      local tw, th = tex_header:dim()
      gfx.renderTex( tex_header, x, y + h - th )
   else
      gfx.renderRect( x, y + h - 3, w, 3, col_frame )
   end
   if title then
      gfx.print( true, title, x + 8, y + h - 18, col_title, w - 16 )
   end
end

-- A labelled bar; frac nil means the reading is unknown.
local function bar( x, y, w, label, frac, col, text )
   gfx.print( true, label, x, y + 1, col_dim, 64 )
   local bx, bw = x + 66, w - 66
   gfx.renderRect( bx, y, bw, BAR_H, col_empty )
   if frac then
      frac = math.max( 0, math.min( 1, frac ) )
      gfx.renderRect( bx, y, bw * frac, BAR_H, col )
   end
   gfx.renderRect( bx, y, bw, BAR_H, col_frame, true )
   gfx.print( true, text or "—", bx, y + 1, col_text, bw, true )
end

local function pct( v ) return string.format( "%.0f%%", v ) end

function create()
   col_panel  = colour.new( 0.05, 0.08, 0.12, 0.78 )
   col_frame  = colour.new( 0.35, 0.55, 0.70, 0.90 )
   col_title  = colour.new( 0.60, 0.80, 0.95, 1.00 )
   col_text   = colour.new( 0.90, 0.93, 0.96, 1.00 )
   col_dim    = colour.new( 0.55, 0.60, 0.66, 1.00 )
   col_empty  = colour.new( 0.12, 0.15, 0.20, 0.90 )
   col_shield = colour.new( 0.25, 0.55, 0.95, 1.00 )
   col_armour = colour.new( 0.65, 0.65, 0.62, 1.00 )
   col_energy = colour.new( 0.25, 0.85, 0.45, 1.00 )
   col_fuel   = colour.new( 0.90, 0.70, 0.20, 1.00 )
   col_speed  = colour.new( 0.75, 0.45, 0.90, 1.00 )
   col_heat   = colour.new( 0.95, 0.35, 0.20, 1.00 )
   col_cool   = colour.new( 0.30, 0.80, 0.95, 1.00 )

   W, H = gfx.dim()
   tex_radar  = tex.open( "gfx/gui/standard/radar.webp" )
   tex_header = tex.open( "gfx/gui/standard/header.webp" )
   fsmall = true
   gui.viewport( 0, 0, W, H )
   -- Clear of the objectives in the top left corner.
   gui.fpsPos( W / 2 - 50, H - 30 )
   gui.radarInit( true, 80 )
   gui.mesgInit( math.min( 560, W - 2 * PANEL_W - 80 ), 220, MARGIN + 4, 6 )
   gui.osdInit( 30, H - 40, 220, 300 )
   gui.omsgInit( W * 0.6, W / 2, H * 0.7 )
   gui.setMapOverlayBounds( 0, PANEL_W + 2 * MARGIN, 0, 0 )
   gui.mouseClickEnable( false )
   gui.mouseMoveEnable( false )
   update_ship()
   update_target()
   update_nav()
end

function update_ship()
   pp = player.pilot()
end

function update_target()
   target = ask( pp, "target" )
   tgfx = nil
   local s = ask( target, "ship" )
   if s then tgfx = ask( s, "gfxTarget" ) end
end

function update_nav()
   nav_planet, nav_jump = ask( pp, "nav" )
end

function update_system() update_nav() end
function update_faction() end
function update_cargo() end

function end_cooldown()
   cooldown = nil
end

function render_cooldown( fraction, remaining )
   cooldown = { fraction, remaining }
end

local function render_status( x, y )
   local h = 188
   panel( x, y, PANEL_W, h, ask( pp, "name" ) or player.name() )
   local bw = PANEL_W - 20
   local by = y + h - 40
   local armour, shield = ask( pp, "health" )
   bar( x + 10, by, bw, "Shield", shield and shield / 100, col_shield, shield and pct( shield ) )
   by = by - 18
   bar( x + 10, by, bw, "Armour", armour and armour / 100, col_armour, armour and pct( armour ) )
   by = by - 18
   local energy = ask( pp, "energy" )
   bar( x + 10, by, bw, "Energy", energy and energy / 100, col_energy, energy and pct( energy ) )
   by = by - 18
   -- One table of the ship's figures serves every bar of the frame.
   local stats = ask( pp, "stats" )
   local fuel, per_jump = ask( player, "fuel" )
   local fuel_max = stats and stats.fuel_max
   local jumps = ( fuel and per_jump and per_jump > 0 ) and math.floor( fuel / per_jump )
   bar( x + 10, by, bw, "Fuel", ( fuel and fuel_max and fuel_max > 0 ) and fuel / fuel_max,
        col_fuel, jumps and string.format( n_( "%d jump", "%d jumps", jumps ), jumps ) )
   by = by - 18
   local vel = ask( pp, "vel" )
   local speed = vel and ask( vel, "mod" )
   local smax = stats and stats.speed_max
   bar( x + 10, by, bw, "Speed", ( speed and smax and smax > 0 ) and speed / smax,
        col_speed, speed and string.format( "%.0f", speed ) )
   by = by - 18
   if cooldown then
      bar( x + 10, by, bw, "Cooling", 1 - cooldown[1], col_cool,
           string.format( "%.1f s", cooldown[2] ) )
   else
      local temp = ask( pp, "temp" )
      bar( x + 10, by, bw, "Heat", temp and ( temp - 250 ) / 550, col_heat,
           temp and string.format( "%.0f K", temp ) )
   end
   -- Weapon sets: the active set's outfits with ammunition and cooldown.
   by = by - 24
   local set, list = ask( pp, "weapset" )
   if list and #list > 0 then
      for i = 1, math.min( #list, 2 ) do
         local w = list[i]
         local s = w.name or "?"
         if w.left then s = s .. string.format( "  %d", w.left ) end
         -- "cooldown" is how far the weapon has recharged: 1 when ready.
         if w.cooldown and w.cooldown < 1 then
            s = s .. string.format( "  (%d%%)", math.floor( w.cooldown * 100 ) )
         end
         gfx.print( true, s, x + 10, by, col_text, bw )
         by = by - 14
      end
   else
      gfx.print( true, string.format( "Weapon set %s", set or "1" ), x + 10, by,
                 col_dim, bw )
   end
end

-- The target's picture, shrunk to fit its box (never enlarged) and centred,
-- so a large hull stays clear of the labels beside and above it.
local function render_targetImage( tex, x, y, bw, bh )
   local _w, _h, sw, sh = tex:dim()
   if sw <= 0 or sh <= 0 then return end
   local s = math.min( 1, bw / sw, bh / sh )
   local w, h = sw * s, sh * s
   gfx.renderTexRaw( tex, x + ( bw - w ) / 2, y + ( bh - h ) / 2, w, h, 1, 1, 0, 0, 1, 1 )
end

local function render_target( x, y )
   local h = 110
   if target == nil or not ask( target, "exists" ) then
      panel( x, y, PANEL_W, h, "No target" )
      gfx.print( true, "Press the target key to select a ship.", x + 10, y + 40,
                 col_dim, PANEL_W - 20 )
      return
   end
   panel( x, y, PANEL_W, h, ask( target, "name" ) or "Target" )
   if tgfx then
      render_targetImage( tgfx, x + 10, y + 10, 80, h - 34 )
   end
   local tx = x + 100
   local tw = PANEL_W - 110
   local armour, shield, _stress, disabled = ask( target, "health" )
   bar( tx, y + h - 42, tw, "Shield", shield and shield / 100, col_shield, shield and pct( shield ) )
   bar( tx, y + h - 60, tw, "Armour", armour and armour / 100, col_armour, armour and pct( armour ) )
   local status = "Unknown"
   if disabled then status = "#oDisabled#0"
   elseif ask( target, "hostile" ) then status = "#rHostile#0"
   elseif armour then status = "#gOperational#0" end
   gfx.print( true, status, tx, y + 14, col_text, tw )
end

local function render_nav( x, y )
   local h = 96
   panel( x, y, PANEL_W, h, "Navigation" )
   local sys = system.cur()
   local lx = x + 10
   gfx.print( true, "System", lx, y + h - 40, col_dim, 80 )
   gfx.print( true, sys and sys:name() or "—", lx + 80, y + h - 40, col_text, PANEL_W - 100 )
   gfx.print( true, "Land", lx, y + h - 56, col_dim, 80 )
   gfx.print( true, nav_planet and ask( nav_planet, "name" ) or "—", lx + 80, y + h - 56,
              col_text, PANEL_W - 100 )
   gfx.print( true, "Jump", lx, y + h - 72, col_dim, 80 )
   gfx.print( true, nav_jump and ask( nav_jump, "name" ) or "—", lx + 80, y + h - 72,
              col_text, PANEL_W - 100 )
   if player.autonav() then
      gfx.print( true, "#gAutonav engaged#0", lx, y + 8, col_text, PANEL_W - 20 )
   end
end

local function render_radar()
   local cx, cy, r = 110, 110, 80
   gfx.renderCircle( cx, cy, r, col_panel )
   gui.radarRender( cx, cy )
   if tex_radar then
      local tw, th = tex_radar:dim()
      gfx.renderTex( tex_radar, cx - tw / 2, cy - th / 2 )
   else
      gfx.renderCircle( cx, cy, r, col_frame, true )
   end
   gfx.renderLine( cx - r, cy, cx + r, cy, colour.new( 0.35, 0.55, 0.70, 0.25 ) )
   gfx.renderLine( cx, cy - r, cx, cy + r, colour.new( 0.35, 0.55, 0.70, 0.25 ) )
end

function render( _dt, _dt_mod )
   if pp == nil then return end
   local x = W - PANEL_W - MARGIN - 5
   render_status( x, MARGIN + 5 )
   render_target( x, MARGIN + 5 + 188 + 10 )
   render_nav( x, H - MARGIN - 5 - 96 )
   render_radar()
end

function mouse_move( _x, _y ) end
function mouse_click( _button, _x, _y, _pressed )
   return false
end
