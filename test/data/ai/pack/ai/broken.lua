function control(
