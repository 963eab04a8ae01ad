-- Reports which modules a background script sees.
function background()
   error( table.concat( { type( tex ), type( colour ), type( bkg ), type( camera ), type( gfx ),
      type( font ), type( transform ), type( shader ), type( canvas ) }, " " ), 0 )
end
