x #include no quote here
