// The additional format readers register themselves with the picture registry.
