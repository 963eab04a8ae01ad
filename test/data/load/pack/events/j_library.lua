-- a shared library
function helper() end
