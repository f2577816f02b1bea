// PLACEHOLDER: minimal stand-in so the set compiles until its scene is written
M GetMaterial(Hit h) { return RoadWithCarMaterial(h); }
