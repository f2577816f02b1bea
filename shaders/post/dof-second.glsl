// Second depth-of-field pass: the two diagonals, combined by minimum.
void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    float z = texture(uImages[0], uv).a;
    float r = blurRadius(z);
    vec3 right = lineBlur(z, r, uv, vec2(0.866, 0.5) / uResolution);
    vec3 left = lineBlur(z, r, uv, vec2(-0.866, 0.5) / uResolution);
    focused = vec4(min(right, left), z);
}
