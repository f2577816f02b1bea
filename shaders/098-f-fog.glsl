// PLACEHOLDER: minimal stand-in so the set compiles until its scene is written
vec3 FogColor(Hit h, inout float f) { return vec3(0.02, 0.03, 0.05); }
