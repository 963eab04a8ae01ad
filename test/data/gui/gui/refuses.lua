function create() error( "no way" ) end
