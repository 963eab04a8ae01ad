-- What flies the player's ship while a script steers it.
function control() end
function control_manual() end
function refuel() end
function create() mem.steered = true end
function brake() end
