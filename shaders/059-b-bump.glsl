// PLACEHOLDER: minimal stand-in so the set compiles until its scene is written
float Bump(vec3 offset, Hit h) { return 0.0; }
