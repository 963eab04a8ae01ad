void main( void ) {
   gl_FragColor = oops;
}
