; Archivers for the example network.
