// PLACEHOLDER: minimal stand-in so the set compiles until its scene is written
float fField(vec3 p, out vec4 m) { return fRoadWarped(p, m); }
