function create(
