-- The fallback profile: flies nowhere.
function control() end
function control_manual() end
function refuel() end
