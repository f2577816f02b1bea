// Adds the blurred reflection to the scene colour; the depth in alpha is kept.
void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    oc = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0) + texture(uImages[1], uv) * vec4(1.0, 1.0, 1.0, 0.0);
}
