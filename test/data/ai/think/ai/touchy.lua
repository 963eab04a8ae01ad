-- Reacts to hits and fails in control.
function control() error( "boom" ) end
function control_manual() end
function refuel() end
function attacked( attacker ) hit_by = attacker end
