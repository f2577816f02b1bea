#version 420
// Depth of field shared by both passes: alpha carries the distance along the view ray.
// Each pass blurs along lines; three directions 60 degrees apart give a hexagonal bokeh.
uniform vec2 uResolution;
uniform float uSeconds;
uniform sampler2D uImages[1];
uniform float uSharpDist = 15.0;
uniform float uSharpRange = 0.0;
uniform float uBlurFalloff = 1000.0;
uniform float uMaxBlur = 16.0;

layout(location = 0) out vec4 focused;

// Blur radius in pixels for a depth.
float blurRadius(float z) {
    return uMaxBlur * min(1.0, max(0.0, abs(z - uSharpDist) - uSharpRange) / uBlurFalloff);
}

float dofHash(vec2 v) {
    v = fract(v * vec2(5.3987, 5.4421));
    v += dot(v.yx, v.xy + vec2(21.5351, 14.3137));
    return fract(v.x * v.y * 95.4307);
}

// Tap i of 16 along a line: its jittered offset, in units of the radius.
float lineBlurOffset(vec2 uv, int i) {
    return (float(i) + dofHash(uv + vec2(float(i) + uSeconds)) - 0.5) / 15.0 - 0.5;
}

// One tap at offset t along dir (pixels / resolution). A tap nearer than the centre is
// re-taken with its own radius, so sharp foreground does not bleed into a blurred
// background and a blurred foreground still spreads over sharp background.
vec3 lineBlurTap(float z0, float r0, vec2 uv, float t, vec2 dir) {
    vec4 tap = texture(uImages[0], uv + t * r0 * dir);
    if (tap.a < z0) tap = texture(uImages[0], uv + t * blurRadius(tap.a) * dir);
    return tap.rgb;
}

// 16 jittered taps along dir, averaged.
vec3 lineBlur(float z0, float r0, vec2 uv, vec2 dir) {
    vec3 total = vec3(0.0);
    for (int i = 0; i < 16; i++) total += lineBlurTap(z0, r0, uv, lineBlurOffset(uv, i), dir);
    return max(total / 16.0, 0.0);
}
