function init( p
