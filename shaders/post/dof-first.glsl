// First depth-of-field pass: the vertical line.
void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    float z = texture(uImages[0], uv).a;
    focused = vec4(lineBlur(z, blurRadius(z), uv, vec2(0.0, 1.0) / uResolution), z);
}
