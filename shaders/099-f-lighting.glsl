// PLACEHOLDER: minimal stand-in so the set compiles until its scene is written
vec3 Lighting(LightData d) { return DirectionalLight(d, vec3(0.272, 0.766, 0.583), vec3(1.3, 1.1, 0.95)) + AmbientLight(d, vec3(0.02)); }
