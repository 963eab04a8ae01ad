-- Spawned test pilots keep their ship's fitting.
function equip_generic( p )
end
