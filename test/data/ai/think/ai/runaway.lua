-- Its control never returns.
function control() while true do end end
function control_manual() end
function refuel() end
