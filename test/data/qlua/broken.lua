local t = {} ; t = t + 1
