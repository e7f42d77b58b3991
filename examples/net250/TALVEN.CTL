; Example control file for net 250 (the configuration issue completes it).
