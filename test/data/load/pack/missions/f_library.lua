-- library
return {}
