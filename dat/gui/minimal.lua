--[[
   The minimal HUD: it defines every function the engine calls and draws
   nothing yet.  A full HUD replaces it as the game grows.
--]]

function create() end
function render( _dt, _dt_mod ) end
function render_cooldown( _fraction, _remaining ) end
function end_cooldown() end
function update_target() end
function update_nav() end
function update_system() end
function update_faction() end
function update_cargo() end
function update_ship() end
function mouse_move( _x, _y ) end
function mouse_click( _button, _x, _y, _pressed )
   return false
end
