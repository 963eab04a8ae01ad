-- Knows every manual task, and counts its creations.
function control() end
function control_manual() end
function refuel() end
function create() mem.created = ( mem.created or 0 ) + 1 end
function __moveto_precise() end
function __moveto_nobrake() end
function __moveto_nobrake_raw() end
function __face() end
function __face_towards() end
function brake() end
function follow() end
function follow_accurate() end
function attack_forced() end
function __runaway() end
function __runaway_nojump() end
function gather() end
function localjump() end
function __hyperspace() end
function __hyperspace_shoot() end
function __land() end
function __land_shoot() end
