-- Counts its own loads in the environment that requires it.
loads = (loads or 0) + 1
return { loads = loads }
