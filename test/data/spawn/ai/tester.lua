-- A profile that does nothing: it only holds its pilots' memory.
function control()
end
