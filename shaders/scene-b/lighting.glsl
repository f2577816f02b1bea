// Moonlight with soft shadows, a faint cold fill from the opposite side, and the green
// light that rolls along with the free wheel.
uniform vec3 uSunDir;

vec3 Lighting(LightData d) {
    return 0.8 * DirectionalLightShadow(d, normalize(uSunDir), vec3(1.3, 1.1, 0.95)) +
           DirectionalLight(d, -normalize(uSunDir * vec3(1.0, 0.0, 1.0)), vec3(0.007, 0.01, 0.012)) +
           PointLight(d, uWheelPos, vec3(1.0, 16.0, 7.0), 3.0);
}
