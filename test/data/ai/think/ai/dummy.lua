-- The fallback profile: does nothing.
function control() end
function control_manual() end
function refuel() end
