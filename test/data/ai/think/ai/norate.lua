-- No control_rate: control runs every step; no attacked handler.
function control() ncontrols = ( ncontrols or 0 ) + 1; ai.pushtask( "idle" ) end
function control_manual() end
function refuel() end
function idle() end
function distress( victim, attacker ) mem.heard = { victim, attacker } end
