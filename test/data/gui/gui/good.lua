-- The modules arrive after the top level has run.
top_saw_tk = ( tk ~= nil )
function create()
   created = true
   create_saw_tk = ( tk ~= nil )
end
function fails() error( "boom" ) end
calls = ""
function update_target() calls = calls .. "t" end
function update_cargo() calls = calls .. "c" end
function update_ship() calls = calls .. "s" end
