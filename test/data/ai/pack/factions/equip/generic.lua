function equip_generic( _p ) end
