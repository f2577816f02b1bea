// Window lights: one random warm colour per texel, shown only where a coarser grid of
// 6 x 128 cells draws a high hash, at up to four times the colour.
void main()
{
    vec2 uv = gl_FragCoord.xy / uResolution;
    vec3 r = h3(floor(128.0 * uv) * 0.1357);
    vec3 colour = hsv2rgb(vec3(0.1 + 0.1 * r.x, 0.5 * r.y, r.z * r.z));
    float lit = S(h1(floor(uv * vec2(6.0, 128.0)) * TAU));
    oc = vec4(colour * smoothstep(0.85, 0.98, lit) * 4.0, 0.0);
}
