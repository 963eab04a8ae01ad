function equip_generic( p ) equipped = p end
