-- Only one of the required functions.
function control() end
