-- The modules arrive after the top level has run.
top_saw_tk = ( tk ~= nil )
function create()
   created = true
   create_saw_tk = ( tk ~= nil )
end
function fails() error( "boom" ) end
