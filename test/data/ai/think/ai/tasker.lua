-- Counts its control runs and lets the test pick what control does.
mem.controls = 0
mem.manual = 0
mem.shared = {}
control_rate = 0.5
function control()
   mem.controls = mem.controls + 1
   if on_control then on_control() end
end
function control_manual()
   mem.manual = mem.manual + 1
   if on_control then on_control() end
end
function refuel() end
function work( ... )
   mem.works = ( mem.works or 0 ) + 1
   mem.nargs = select( '#', ... )
   mem.arg = ...
end
function other( ... )
   mem.others = ( mem.others or 0 ) + 1
   mem.arg = ...
end
function create() mem.created = true end
