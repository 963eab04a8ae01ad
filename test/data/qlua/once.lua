counter = (counter or 0) + 1
