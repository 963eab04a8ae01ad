-- Defaults set at the top level land in __mem.def.
mem.aggressive = true
mem.range = 3000
control_rate = 1
function control() end
function control_manual() end
function refuel() end
