// Explicit instances (filled in as the classes land).
