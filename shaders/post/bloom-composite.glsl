#version 420
// Bloom: the six blurred levels mixed into a wide glow over the whole image and a
// "dirty" glow that shows where the lens-dirt texture is bright; then display gamma.
uniform vec2 uResolution;
uniform sampler2D uImages[8];

layout(location = 0) out vec4 composite;

void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    vec4 base = texture(uImages[0], uv);
    vec3 l1 = texture(uImages[1], uv).rgb;
    vec3 l2 = texture(uImages[2], uv).rgb * 0.6;
    vec3 l3 = texture(uImages[3], uv).rgb * 0.18;
    vec3 l4 = texture(uImages[4], uv).rgb * 0.45;
    vec3 l5 = texture(uImages[5], uv).rgb * 0.35;
    vec3 l6 = texture(uImages[6], uv).rgb * 0.23;
    vec3 dirt = texture(uImages[7], uv).rgb;
    vec3 wide = (l1 * 0.5 + l2 * 0.6 + l3 + l4 + l5 + l6) / 2.2;
    vec3 dirty = (l1 + l2 * 0.8 + l3 + l4 + l5 + l6) / 3.2;
    vec3 colour = mix(mix(base.rgb, wide, 0.2), dirty, clamp(dirt * 0.3, 0.0, 1.0));
    composite = vec4(pow(colour, vec3(0.45)), base.a);
}
