-- Run by script(): requires a module that counts how often it was loaded.
local counter = require "counter"
print( "hello from a script" )
return counter.loads, "done"
